/*
 * Turns an icon font's code point into UTF-8 text and asks cairo, through a one-point scaled font
 * of the glyph's family, whether the font maps it to a real glyph and how to draw it. Both
 * fontHasGlyph and drawGlyph build that unit font, so measurements come out in ems and drawGlyph
 * scales them up to the box.
 */
#include "GlyphDrawing.h"

#include <algorithm>
#include <string>

#include "platform/ui/text/CairoText.h"
#include "platform/ui/text/Font.h"

namespace ui::detail {
namespace {

// UTF-8 encoding of one code point: one byte below 0x80, two below 0x800, three below 0x10000,
// else four; U+00E9 becomes 0xC3 0xA9.
std::string utf8(char32_t codepoint) {
    std::string text;
    if (codepoint < 0x80) {
        text += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        text += static_cast<char>(0xC0 | (codepoint >> 6));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codepoint >> 12));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codepoint >> 18));
        text += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
    return text;
}

// The font at one point: an icon font's em square is the icon's box.
cairo_scaled_font_t* unitFont(const ImageGlyph& glyph) {
    Font font;
    font.family = glyph.family;
    font.size = 1;
    return scaledFont(font);
}

}  // namespace

bool fontHasGlyph(const ImageGlyph& glyph) {
    // Code point zero counts as no glyph without asking the font.
    if (glyph.codepoint == 0) return false;
    auto text = utf8(glyph.codepoint);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    auto status = cairo_scaled_font_text_to_glyphs(unitFont(glyph), 0, 0, text.c_str(), static_cast<int>(text.size()),
                                                   &glyphs, &count, nullptr, nullptr, nullptr);
    // Glyph index 0 is a font's missing-glyph slot, so a mapping to it counts as not found;
    // exactly one glyph must come back for the one code point.
    bool found = status == CAIRO_STATUS_SUCCESS && count == 1 && glyphs[0].index != 0;
    cairo_glyph_free(glyphs);
    return found;
}

void drawGlyph(cairo_t* context, const ImageGlyph& glyph, const Rect& box, const Color& color) {
    double side = std::min(box.width(), box.height());
    if (side <= 0 || color.isClear()) return;
    auto* font = unitFont(glyph);
    auto text = utf8(glyph.codepoint);
    cairo_font_extents_t fontExtents;
    cairo_text_extents_t textExtents;
    cairo_scaled_font_extents(font, &fontExtents);
    cairo_scaled_font_text_extents(font, text.c_str(), &textExtents);
    double height = fontExtents.ascent + fontExtents.descent;
    double width = textExtents.x_advance;
    // The em is the larger of line height and advance, so a wide glyph fits by its width and a
    // tall one by its height: a 30 x 20 box gives side 20, and an em of 1.25 gives factor 16.
    double em = std::max(height, width);
    if (em <= 0) return;
    double factor = side / em;
    cairo_save(context);
    // Centres the scaled width and line height in the box, so the glyph sits in the middle of the
    // square of the smaller side.
    cairo_translate(context, box.midX() - width * factor / 2, box.midY() - height * factor / 2);
    cairo_scale(context, factor, factor);
    cairo_set_font_face(context, cairo_scaled_font_get_font_face(font));
    // Size 1 on a context scaled by factor draws at factor points, matching the unit font's
    // measurements.
    cairo_set_font_size(context, 1);
    cairo_set_font_options(context, textFontOptions());
    cairo_set_source_rgba(context, color.r, color.g, color.b, color.a);
    // The baseline goes ascent below the top, so the line height spans the fitted square.
    cairo_move_to(context, 0, fontExtents.ascent);
    cairo_show_text(context, text.c_str());
    cairo_restore(context);
}

}  // namespace ui::detail
