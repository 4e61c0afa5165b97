#pragma once
// Reads pixel colours of a camera picture for the motion detector: a BGRA pixel's bytes, or an
// NV12 pixel's luma with its block's chroma, so only the sampled pixels are ever converted. The
// picture's base address is locked from construction until unlock() (or destruction), so it
// stays put while one analysis reads it. Rows are addressed by the buffer's own stride, so padded
// rows read right.
#include <memory>

#include "camera/detect/ComparableColor.h"

namespace media {
class PixelBuffer;
}

class CVImageBufferWrapper {
public:
    // Throws std::invalid_argument ("Incorrect image: ...") for no picture.
    explicit CVImageBufferWrapper(std::shared_ptr<media::PixelBuffer> imageBuffer);
    ~CVImageBufferWrapper();
    CVImageBufferWrapper(const CVImageBufferWrapper&) = delete;
    CVImageBufferWrapper& operator=(const CVImageBufferWrapper&) = delete;

    // x in [0, width), y in [0, height); anything else throws std::out_of_range
    // ("Incorrect pixel x: ...", "Incorrect pixel y: ...").
    ComparableColor getColorOfPixelAtX(int x, int y) const;
    int imageWidth() const;
    int imageHeight() const;
    void unlock();

private:
    std::shared_ptr<media::PixelBuffer> imageBuffer_;
    bool locked_ = true;
};
