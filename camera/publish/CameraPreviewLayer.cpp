#include "camera/publish/CameraPreviewLayer.h"

#include "platform/media/PixelBuffer.h"
#include "platform/ui/VideoPicture.h"

void CameraPreviewLayer::showPicture(std::shared_ptr<media::PixelBuffer> picture) {
    std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
}

std::shared_ptr<media::PixelBuffer> CameraPreviewLayer::picture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

void CameraPreviewLayer::drawContent(ui::Canvas& canvas) const {
    const auto frame = picture();
    if (!frame || frame->format() != media::PixelFormat::BGRA) return;
    ui::drawBgraPictureAspectFit(canvas, bounds(), frame->width(), frame->height(), frame->baseAddressOfPlane(0),
                                 frame->bytesPerRowOfPlane(0));
}
