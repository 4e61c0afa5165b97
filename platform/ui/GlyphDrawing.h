#pragma once
// Internal to the toolkit: drawing one glyph of an icon font as a picture, shared by the images
// that are glyphs (their pixels) and the canvas (drawn afresh at the size shown).
#include <cairo.h>

#include "Color.h"
#include "Geometry.h"
#include "Image.h"

namespace ui::detail {

// False when no installed font of that family has the glyph (fontconfig answers an unknown
// family with another family's font, which has none of an icon font's private code points).
bool fontHasGlyph(const ImageGlyph& glyph);
// The glyph's em square fitted into a square of the box's smaller side, centred, in the colour.
void drawGlyph(cairo_t* context, const ImageGlyph& glyph, const Rect& box, const Color& color);

}  // namespace ui::detail
