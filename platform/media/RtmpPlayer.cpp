#include "platform/media/RtmpPlayer.h"

#include <chrono>

#include "platform/media/FfmpegRtmpPlayer.h"

namespace media {

std::shared_ptr<PixelBuffer> VideoSurface::lastFrame() const {
    std::lock_guard lock(mutex_);
    return last_;
}

uint64_t VideoSurface::waitForFrameAfter(uint64_t seen, double seconds) const {
    std::unique_lock lock(mutex_);
    put_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return frames_.load() > seen; });
    return frames_.load();
}

void VideoSurface::put(std::shared_ptr<PixelBuffer> frame) {
    {
        std::lock_guard lock(mutex_);
        last_ = std::move(frame);
        ++frames_;
    }
    put_.notify_all();
}

void VideoSurface::clear() {
    std::lock_guard lock(mutex_);
    last_.reset();
}

std::shared_ptr<RtmpPlayer> RtmpPlayer::create() { return std::make_shared<FfmpegRtmpPlayer>(); }

}  // namespace media
