#pragma once
// A renderer on the received video of a WHEP video session that feeds a picture-in-picture window:
// every frame becomes a BGRA picture turned a quarter turn right (landscape becomes portrait),
// stamped with the frame's time and enqueued on a sample-buffer display layer. Native camera
// buffers are used as they are; decoded I420 frames are first copied into NV12. Buffers come from
// two pools that are rebuilt only when the size changes. Frames the layer cannot take are dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Handover.h"
#include "platform/media/VideoFrame.h"

namespace media {
class PixelBuffer;
class PixelBufferPool;
class SampleBuffer;
}  // namespace media
namespace ui {
class SampleBufferDisplayLayer;
}

class QZRtcPipSink : public media::VideoRenderer {
public:
    using Block = std::function<void()>;

    static std::shared_ptr<QZRtcPipSink> create();
    ~QZRtcPipSink() override;

    // Held weakly.
    void setLayer(const std::shared_ptr<ui::SampleBufferDisplayLayer>& layer);
    std::shared_ptr<ui::SampleBufferDisplayLayer> layer() const;
    // Runs once, on the main queue, after the next frame reached the layer.
    void setOnFrameEnqueued(Block block);

    void setSize(media::Size size) override {}
    void renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) override;
    // Lets go of the layer, the block and both pools.
    void detach();

    // Conversion steps. The source picture of a frame: its native buffer ("cv") or an NV12 copy of
    // its I420 planes ("i420"); null when neither can be had.
    std::shared_ptr<media::PixelBuffer> copyPixelBufferFromFrame(const media::VideoFrame& frame, std::string& classOut);
    std::shared_ptr<media::PixelBufferPool> poolForWidth(uint64_t width, uint64_t height);
    std::shared_ptr<media::PixelBufferPool> nv12PoolForWidth(int32_t width, int32_t height);
    static std::shared_ptr<media::SampleBuffer> sampleBufferFrom(const std::shared_ptr<media::PixelBuffer>& buffer,
                                                                 int64_t timeNs);

private:
    void reportFirstFrame(const std::string& bufferClass, const media::PixelBuffer* buffer);
    std::shared_ptr<media::PixelBuffer> rotatedPicture(const media::PixelBuffer& source);

    mutable std::mutex mutex_;  // pools, conversion, render and enqueue
    std::weak_ptr<ui::SampleBufferDisplayLayer> layer_;
    base::Handover<Block> onFrameEnqueued_;
    std::shared_ptr<media::PixelBufferPool> outputPool_;
    uint64_t outputWidth_ = 0;
    uint64_t outputHeight_ = 0;
    std::shared_ptr<media::PixelBufferPool> conversionPool_;
    int32_t conversionWidth_ = 0;
    int32_t conversionHeight_ = 0;
    std::atomic<bool> firstFrameReported_{false};
};
