/*
 * Hands out the application's semibold and bold faces by name, and falls back to the system font
 * of the same size and weight when the named face cannot be loaded.
 */
#include "Fonts.h"

namespace {

ui::Font shippedFace(const char* name, double size, ui::FontWeight fallbackWeight) {
    if (auto face = ui::Font::named(name, size)) return *face;
    return ui::Font::system(size, fallbackWeight);
}

}  // namespace

ui::Font qz_semibold_font(double size) { return shippedFace("MONT-SEMIBOLD", size, ui::FontWeight::semibold); }

ui::Font qz_bold_font(double size) { return shippedFace("MONT-BOLD", size, ui::FontWeight::bold); }
