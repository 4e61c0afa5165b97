#pragma once
// Internal to the toolkit: the font options every text and glyph is drawn with (no hinting, so
// measured sizes are the same at every scale and on every machine with the same fonts), and the
// cairo face of a single font without fallback, for the icon font's glyphs.
#include <cairo.h>

#include "Font.h"

namespace ui::detail {

// Owned by a process-wide cache; valid for the life of the process.
cairo_scaled_font_t* scaledFont(const Font& font);
const cairo_font_options_t* textFontOptions();

}  // namespace ui::detail
