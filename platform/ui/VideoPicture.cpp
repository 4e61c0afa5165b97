/*
 * Scales a picture to the largest size that fits a box with its shape kept, centres it, and hands
 * it to the Canvas, either as raw BGRA rows or as a decoded frame.
 */
#include "platform/ui/VideoPicture.h"

#include <algorithm>

#include "platform/media/PixelBuffer.h"
#include "platform/ui/Canvas.h"

namespace ui {

Rect aspectFitRect(const Rect& box, double width, double height) {
    // The smaller ratio decides. For a 100 x 100 box and a 200 x 100 picture, the scale is 0.5,
    // which gives 100 x 50 placed 25 down from the top.
    const double scale = std::min(box.size.width / width, box.size.height / height);
    const double fittedWidth = width * scale;
    const double fittedHeight = height * scale;
    return {box.origin.x + (box.size.width - fittedWidth) / 2, box.origin.y + (box.size.height - fittedHeight) / 2,
            fittedWidth, fittedHeight};
}

void drawBgraPictureAspectFit(Canvas& canvas, const Rect& box, int width, int height, const uint8_t* rows,
                              size_t bytesPerRow) {
    // Zero or negative sizes, or null rows, draw nothing, which also keeps the division above from
    // running on zero.
    if (width <= 0 || height <= 0 || !rows) return;
    canvas.drawPixels(rows, width, height, bytesPerRow, aspectFitRect(box, width, height));
}

void drawVideoFrameAspectFit(Canvas& canvas, const Rect& box, const media::PixelBuffer* frame) {
    if (!frame) return;
    canvas.drawPicture(*frame, aspectFitRect(box, frame->width(), frame->height()));
}

}  // namespace ui
