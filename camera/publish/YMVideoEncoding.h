#pragma once
// The video encoder as the live session sees it: pictures in with their millisecond timestamp,
// YMVideoFrame records out (one per NAL unit) through the delegate, on the encoder's own thread.
// The delegate is held weakly.
#include <cstdint>
#include <memory>

namespace media {
class PixelBuffer;
}
class YMVideoFrame;
class YMVideoEncoding;

class YMVideoEncodingDelegate {
public:
    virtual ~YMVideoEncodingDelegate() = default;
    virtual void videoFrame(YMVideoEncoding* encoder, const std::shared_ptr<YMVideoFrame>& frame) = 0;
};

class YMVideoEncoding {
public:
    virtual ~YMVideoEncoding() = default;

    // timeStamp: the picture's capture time, media clock milliseconds.
    virtual void encodeVideoData(const std::shared_ptr<media::PixelBuffer>& pixelBuffer, uint64_t timeStamp) = 0;
    virtual void setDelegate(std::weak_ptr<YMVideoEncodingDelegate> delegate) {}
    // Emits every pending frame.
    virtual void stopEncoder() {}
    virtual int64_t videoBitRate() const { return 0; }
    virtual void setVideoBitRate(int64_t videoBitRate) {}
};
