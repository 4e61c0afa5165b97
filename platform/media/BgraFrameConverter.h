#pragma once
// Turns decoded FFmpeg pictures into BGRA buffers of a pool, as the screens draw them. 8-bit 4:2:0
// (what every camera sends) goes through libyuv, as the camera's own conversion does, at a
// fraction of swscale's cost; any other layout falls back to swscale. Not thread-safe: one per
// decoder.
#include <memory>

struct AVFrame;
struct SwsContext;

namespace media {

class PixelBuffer;
class PixelBufferPool;

class BgraFrameConverter {
public:
    BgraFrameConverter() = default;
    ~BgraFrameConverter();
    BgraFrameConverter(const BgraFrameConverter&) = delete;
    BgraFrameConverter& operator=(const BgraFrameConverter&) = delete;

    // Null when the frame's layout cannot be converted.
    std::shared_ptr<PixelBuffer> convert(const AVFrame& frame);

private:
    bool convertWithSwscale(const AVFrame& frame, PixelBuffer& picture);

    SwsContext* scaler_ = nullptr;
    std::shared_ptr<PixelBufferPool> pool_;
};

}  // namespace media
