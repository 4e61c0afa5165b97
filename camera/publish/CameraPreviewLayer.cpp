#include "camera/publish/CameraPreviewLayer.h"

#include <algorithm>
#include <cmath>

#include "platform/media/PixelBuffer.h"
#include "platform/ui/VideoPicture.h"

void CameraPreviewLayer::showPicture(std::shared_ptr<media::PixelBuffer> picture) {
    {
        std::lock_guard lock(mutex_);
        picture_ = std::move(picture);
    }
    display_.request();
}

std::shared_ptr<media::PixelBuffer> CameraPreviewLayer::picture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

// Scaled to the size it is drawn at before it is converted: the preview is smaller than the
// picture, and only what it shows is turned into BGRA.
void CameraPreviewLayer::drawContent(ui::Canvas& canvas) const {
    const auto shown = picture();
    if (!shown) return;
    const ui::Rect fitted = ui::aspectFitRect(bounds(), shown->width(), shown->height());
    const int width = std::clamp(int(std::ceil(fitted.size.width)), 1, shown->width());
    const int height = std::clamp(int(std::ceil(fitted.size.height)), 1, shown->height());
    ui::drawVideoFrameAspectFit(canvas, bounds(), converter_.convert(*shown, width, height).get());
}
