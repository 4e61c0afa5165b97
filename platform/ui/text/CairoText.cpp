/*
 * Keeps one cairo scaled font per family, boldness, italic setting and size for the whole process,
 * under one mutex. It also keeps one set of unhinted, grey-antialiased font options, which the
 * Pango contexts share.
 */
#include "CairoText.h"

#include <map>
#include <mutex>
#include <tuple>

namespace ui::detail {
namespace {

using ScaledFontCache = std::map<std::tuple<std::string, bool, bool, double>, cairo_scaled_font_t*>;

std::mutex& scaledFontMutex() {
    static std::mutex mutex;
    return mutex;
}

ScaledFontCache& scaledFontCache() {
    static ScaledFontCache cache;
    return cache;
}

}  // namespace

const cairo_font_options_t* textFontOptions() {
    // Made once, on the first call, and never destroyed, so the pointer stays valid for the rest
    // of the process.
    static cairo_font_options_t* options = [] {
        auto* made = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(made, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(made, CAIRO_ANTIALIAS_GRAY);
        return made;
    }();
    return options;
}

cairo_scaled_font_t* scaledFont(const Font& font) {
    // The key uses isBold(), so semibold, bold, heavy and black at one size share a face. The
    // font's name is not part of the key, so different names mapped to the same family share one
    // entry.
    auto key = std::make_tuple(font.family, font.isBold(), font.italic, font.size);
    std::lock_guard lock(scaledFontMutex());
    auto& cache = scaledFontCache();
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    auto* face = cairo_toy_font_face_create(font.family.c_str(),
                                            font.italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                                            font.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size;
    cairo_matrix_t identity;
    // The font matrix scales glyphs to the size in points. The identity device matrix means the
    // face's metrics don't depend on any drawing scale.
    cairo_matrix_init_scale(&size, font.size, font.size);
    cairo_matrix_init_identity(&identity);
    auto* scaled = cairo_scaled_font_create(face, &size, &identity, textFontOptions());
    // The scaled font holds its own reference to the face, so this reference can be dropped at
    // once.
    cairo_font_face_destroy(face);
    // Entries are never removed or destroyed, which keeps every returned pointer valid.
    cache.emplace(key, scaled);
    return scaled;
}

}  // namespace ui::detail
