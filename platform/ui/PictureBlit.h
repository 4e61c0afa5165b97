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

// 4:2:0 of BT.601 video range: a luma plane and chroma of half its size each way, either
// interleaved in one plane (NV12: `blue` holds the pairs, `red` is unused) or in two (I420).
struct PlanarPicture {
    bool interleaved;
    const uint8_t* luma;
    size_t lumaBytesPerRow;
    const uint8_t* blue;
    size_t blueBytesPerRow;
    const uint8_t* red;
    size_t redBytesPerRow;
    int width;   // NV12: even
    int height;  // NV12: even
};

// Opaque BGRA rows, `bytesPerRow` apart, into `rect` (user coordinates). False, having drawn
// nothing, when the drawing does not allow it.
bool blitScaledPicture(cairo_t* context, const uint8_t* rows, int width, int height, size_t bytesPerRow,
                       const Rect& rect);
// The planes scaled to the pixels the rectangle covers (and turned there, on the planes) and only
// then converted, so a picture shown smaller than it was decoded is converted at the size it shows.
bool blitScaledPicture(cairo_t* context, const PlanarPicture& planes, const Rect& rect);
// The whole picture as opaque BGRA rows, `bytesPerRow` apart.
void convertPicture(const PlanarPicture& planes, uint8_t* rows, size_t bytesPerRow);

}  // namespace ui
