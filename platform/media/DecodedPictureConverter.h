#pragma once
// The decoder's pictures as a player hands them to its surface. 8-bit 4:2:0 of video range at an
// even size (what every camera sends) stays planar: its planes are copied into an NV12 buffer of a
// pool, and whoever shows it converts only what shows, at the size it shows. Anything else is
// converted to BGRA. Not thread-safe: one per decoder.
#include <memory>

#include "platform/media/BgraFrameConverter.h"

struct AVFrame;

namespace media {

class PixelBuffer;
class PixelBufferPool;

class DecodedPictureConverter {
public:
    // Null when the frame's layout cannot be converted.
    std::shared_ptr<PixelBuffer> convert(const AVFrame& frame);

private:
    std::shared_ptr<PixelBuffer> planar(const AVFrame& frame);

    std::shared_ptr<PixelBufferPool> pool_;
    BgraFrameConverter bgra_;
};

}  // namespace media
