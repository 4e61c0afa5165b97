#pragma once
// Turns pictures into BGRA buffers of a pool, as the screens draw them: decoded FFmpeg pictures,
// and pixel buffers (the camera's NV12) at the size they are shown, scaled on their planes first
// so that only the scaled picture is converted. 8-bit 4:2:0 (what every camera sends) goes through
// libyuv at a fraction of swscale's cost; any other decoded layout falls back to swscale. Not
// thread-safe: one per decoder or view.
#include <cstdint>
#include <memory>
#include <vector>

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
    // The picture at width x height (bilinear); null for an empty size.
    std::shared_ptr<PixelBuffer> convert(const PixelBuffer& picture, int width, int height);

private:
    std::shared_ptr<PixelBuffer> bufferOfSize(int width, int height);
    bool convertWithSwscale(const AVFrame& frame, PixelBuffer& picture);

    SwsContext* scaler_ = nullptr;
    std::shared_ptr<PixelBufferPool> pool_;
    std::vector<uint8_t> scaled_;  // NV12 planes at the shown size
};

}  // namespace media
