#pragma once
// One picture as the WebRTC stack and the video view hand it around: either a native pixel buffer
// (what the camera captures, BGRA or NV12; what the stack's decoder gives, I420 where it lies) or
// an I420 copy in three planes, with its timestamp in nanoseconds and a rotation. Renderers attached to a received video track
// get every frame and every size change on the stack's rendering thread. Frames are immutable and
// shared. The type lives with the other pixel types so that views can show frames without knowing
// the stack.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/Geometry.h"

namespace media {

class PixelBuffer;

// Planar 4:2:0: a full-size Y plane and U and V planes of (width + 1) / 2 by (height + 1) / 2.
struct I420Buffer {
    int width = 0;
    int height = 0;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;

    // Tightly packed planes for the size; every sample 0 (Y) and 128 (U, V).
    static std::shared_ptr<I420Buffer> create(int width, int height);
    const uint8_t* dataY() const { return y.data(); }
    const uint8_t* dataU() const { return u.data(); }
    const uint8_t* dataV() const { return v.data(); }
};

class VideoFrame {
public:
    VideoFrame(std::shared_ptr<PixelBuffer> nativeBuffer, int rotation, int64_t timeStampNs);
    VideoFrame(std::shared_ptr<const I420Buffer> i420, int64_t timeStampNs);

    // The buffer the frame wraps (the camera's or the decoder's); null for I420 copies.
    const std::shared_ptr<PixelBuffer>& nativeBuffer() const { return native_; }
    int width() const;
    int height() const;
    int rotation() const { return rotation_; }
    int64_t timeStampNs() const { return timeStampNs_; }
    // An I420 copy (the frame's own planes for I420 copies); null when the buffer cannot be read.
    std::shared_ptr<const I420Buffer> toI420() const;

private:
    std::shared_ptr<PixelBuffer> native_;
    std::shared_ptr<const I420Buffer> i420_;
    int rotation_ = 0;
    int64_t timeStampNs_ = 0;
};

// The picture of a BGRA, NV12 or I420 (video range) buffer as tightly packed BGRA rows, width * 4
// bytes each, opaque.
std::vector<uint8_t> copyBgraPixels(const PixelBuffer& buffer);

// Receives the pictures of a video track: size changes and frames, on the stack's rendering thread.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;
    virtual void setSize(Size size) = 0;
    virtual void renderFrame(const std::shared_ptr<const VideoFrame>& frame) = 0;
};

}  // namespace media
