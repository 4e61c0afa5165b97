#pragma once
// A layer that shows timed pictures enqueued on it, the content of a picture-in-picture window.
// It takes sample buffers while it is ready for more media data, reports a failed status when the
// system's renderer broke, and can be flushed. Any thread may enqueue. The "system side" methods
// (setReadyForMoreMediaData, markFailed) let tests and the demo play what the renderer does.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/ui/Layer.h"

namespace media {
class SampleBuffer;
}

namespace ui {

enum class DisplayLayerStatus { unknown, rendering, failed };
enum class VideoGravity { resize, resizeAspect, resizeAspectFill };

class SampleBufferDisplayLayer : public ui::Layer {
public:
    static std::shared_ptr<SampleBufferDisplayLayer> create();

    DisplayLayerStatus status() const;
    bool isReadyForMoreMediaData() const;
    void enqueue(std::shared_ptr<media::SampleBuffer> sample);
    // Drops what is queued; a failed layer renders again.
    void flush();
    // flush(), and the picture on screen goes too.
    void flushAndRemoveImage();

    VideoGravity videoGravity() const { return videoGravity_; }
    void setVideoGravity(VideoGravity gravity) { videoGravity_ = gravity; }

    // What reached the layer.
    std::shared_ptr<media::SampleBuffer> lastSample() const;
    uint64_t enqueuedCount() const;
    uint64_t flushCount() const;

    // System side.
    void setReadyForMoreMediaData(bool ready);
    void markFailed();

private:
    mutable std::mutex mutex_;
    DisplayLayerStatus status_ = DisplayLayerStatus::unknown;
    bool ready_ = true;
    std::shared_ptr<media::SampleBuffer> lastSample_;
    uint64_t enqueued_ = 0;
    uint64_t flushes_ = 0;
    VideoGravity videoGravity_ = VideoGravity::resizeAspect;
};

}  // namespace ui
