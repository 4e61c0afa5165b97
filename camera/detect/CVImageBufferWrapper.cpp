/*
 * Wraps one pixel buffer for colour sampling. It locks the buffer when constructed and unlocks it
 * once, by an explicit unlock() or by the destructor.
 */
#include "camera/detect/CVImageBufferWrapper.h"

#include <stdexcept>

#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"

CVImageBufferWrapper::CVImageBufferWrapper(std::shared_ptr<media::PixelBuffer> imageBuffer)
    : imageBuffer_(std::move(imageBuffer)) {
    if (!imageBuffer_) throw std::invalid_argument("Incorrect image: Image wrapper must be not nil");
    imageBuffer_->lockBaseAddress();
}

CVImageBufferWrapper::~CVImageBufferWrapper() { unlock(); }

// Clearing locked_ before unlocking makes repeat calls do nothing, so a destructor after an
// explicit unlock() never unlocks twice.
void CVImageBufferWrapper::unlock() {
    if (!locked_) return;
    locked_ = false;
    imageBuffer_->unlockBaseAddress();
}

int CVImageBufferWrapper::imageWidth() const { return imageBuffer_->width(); }

int CVImageBufferWrapper::imageHeight() const { return imageBuffer_->height(); }

ComparableColor CVImageBufferWrapper::getColorOfPixelAtX(int x, int y) const {
    // The bounds are checked before ImageOps is reached: x = 640 on a 640-wide picture throws
    // here.
    if (x < 0 || x >= imageWidth()) throw std::out_of_range("Incorrect pixel x: Value must be from 0 to image width");
    if (y < 0 || y >= imageHeight()) throw std::out_of_range("Incorrect pixel y: Value must be from 0 to image height");
    const media::Rgba8 color = media::ImageOps::pixelColor(*imageBuffer_, x, y);
    return ComparableColor(color.red, color.green, color.blue);
}
