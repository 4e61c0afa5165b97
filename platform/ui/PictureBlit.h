#pragma once
// A video picture scaled straight into the pixels a cairo context draws on (libyuv), when the
// drawing allows it: an image target of 32-bit pixels outside any group, a scale and move with at
// most a quarter turn, a clip of one rectangle, and the picture's rectangle on the target. One
// pass over the pixels that show, against cairo's filtered pattern; the Canvas draws through
// cairo otherwise.
#include <cstddef>
#include <cstdint>

#include "platform/ui/Geometry.h"

typedef struct _cairo cairo_t;

namespace ui {

// NV12 of BT.601 video range: a luma plane and an interleaved chroma plane of half the size.
struct Nv12Planes {
    const uint8_t* luma;
    size_t lumaBytesPerRow;
    const uint8_t* chroma;
    size_t chromaBytesPerRow;
    int width;   // even
    int height;  // even
};

// Opaque BGRA rows, `bytesPerRow` apart, into `rect` (user coordinates). False, having drawn
// nothing, when the drawing does not allow it.
bool blitScaledPicture(cairo_t* context, const uint8_t* rows, int width, int height, size_t bytesPerRow,
                       const Rect& rect);
// The planes scaled to the pixels the rectangle covers (and turned there, on the planes) and only
// then converted, so a picture shown smaller than it was decoded is converted at the size it shows.
bool blitScaledPicture(cairo_t* context, const Nv12Planes& planes, const Rect& rect);

}  // namespace ui
