#pragma once
// Drawing one picture of a video: BGRA rows (each bytesPerRow apart, read where they lie, without a
// copy) scaled to fit a box without cropping and centred in it, the way video views and player
// layers show their newest frame.
#include <cstddef>
#include <cstdint>

#include "platform/ui/Geometry.h"

namespace media {
class PixelBuffer;
}

namespace ui {

class Canvas;

// The largest rectangle of the picture's shape that fits the box, centred in it.
Rect aspectFitRect(const Rect& box, double width, double height);

// Nothing is drawn for an empty picture.
void drawBgraPictureAspectFit(Canvas& canvas, const Rect& box, int width, int height, const uint8_t* rows,
                              size_t bytesPerRow);

// A decoded frame (BGRA, NV12 or I420), the newest of a player or a camera. Nothing is drawn without one.
void drawVideoFrameAspectFit(Canvas& canvas, const Rect& box, const media::PixelBuffer* frame);

}  // namespace ui
