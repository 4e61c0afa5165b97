#include "platform/media/RtmpPlayer.h"

#include "platform/media/FfmpegRtmpPlayer.h"

namespace media {

std::shared_ptr<PixelBuffer> VideoSurface::lastFrame() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void VideoSurface::put(std::shared_ptr<PixelBuffer> frame) {
    {
        std::lock_guard lock(mutex_);
        last_ = std::move(frame);
    }
    ++frames_;
}

void VideoSurface::clear() {
    std::lock_guard lock(mutex_);
    last_.reset();
}

std::shared_ptr<RtmpPlayer> RtmpPlayer::create() { return std::make_shared<FfmpegRtmpPlayer>(); }

}  // namespace media
