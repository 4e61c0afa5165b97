#include "camera/publish/CameraPreviewLayer.h"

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

void CameraPreviewLayer::drawContent(ui::Canvas& canvas) const {
    ui::drawVideoFrameAspectFit(canvas, bounds(), picture().get());
}
