#pragma once
// Internal to the toolkit: the cairo face behind a ui::Font, shared by measuring and drawing so
// both see the same glyph advances.
#include <cairo.h>

#include "Font.h"

namespace ui::detail {

// Owned by a process-wide cache; valid for the life of the process.
cairo_scaled_font_t* scaledFont(const Font& font);
const cairo_font_options_t* textFontOptions();

}  // namespace ui::detail
