/*
 * Gives the surface its locking and the player its factory: put and clear change the picture under
 * one mutex and call the change observer only after the lock is released, and put also counts the
 * picture and wakes every waiter.
 */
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
    std::shared_ptr<const std::function<void()>> observer;
    {
        std::lock_guard lock(mutex_);
        last_ = std::move(frame);
        // Counted under the mutex, so a waiter that checked the count just before cannot miss the
        // notify that follows.
        ++frames_;
        observer = observer_;
    }
    put_.notify_all();
    if (observer) (*observer)();
}

void VideoSurface::clear() {
    std::shared_ptr<const std::function<void()>> observer;
    {
        std::lock_guard lock(mutex_);
        last_.reset();
        observer = observer_;
    }
    if (observer) (*observer)();
}

void VideoSurface::setChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    observer_ = observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
}

std::shared_ptr<RtmpPlayer> RtmpPlayer::create() { return std::make_shared<FfmpegRtmpPlayer>(); }

}  // namespace media
