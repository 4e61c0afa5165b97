/*
 * Frames and sizes arrive under a mutex that guards the newest frame, its time and the size. The
 * first-frame block and each size change are posted to the main queue after the lock is released.
 * Readers get consistent snapshots through the same mutex, and detach clears the blocks and the
 * frame but keeps the time and size.
 */
#include "core/link/QZRtcFrameRelay.h"

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"

std::shared_ptr<QZRtcFrameRelay> QZRtcFrameRelay::create(Block onFirstFrame, SizeBlock onSize) {
    auto relay = std::make_shared<QZRtcFrameRelay>();
    relay->setOnFirstFrame(std::move(onFirstFrame));
    relay->setOnSize(std::move(onSize));
    return relay;
}

void QZRtcFrameRelay::setOnFirstFrame(Block block) { onFirstFrame_.set(std::move(block)); }

void QZRtcFrameRelay::setOnSize(SizeBlock block) { onSize_.set(std::move(block)); }

void QZRtcFrameRelay::renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) {
    if (!frame) return;
    bool first;
    {
        std::lock_guard lock(mutex_);
        // The first frame is the one that finds the time still 0. For example, mediaMillis 2500
        // stores 2.5 seconds, so every later frame sees a non-zero time.
        first = lastFrameAt_ == 0;
        lastFrameAt_ = static_cast<double>(base::Clock::mediaMillis()) / 1000.0;
        lastFrame_ = frame;
    }
    if (!first) return;
    // The first-frame block is taken out of its holder and posted outside the lock.
    if (auto firstFrame = onFirstFrame_.take()) base::Queue::main()->async(std::move(firstFrame));
}

void QZRtcFrameRelay::setSize(media::Size size) {
    {
        std::lock_guard lock(mutex_);
        // An unchanged size returns early, so the size block is posted only when the size changes.
        if (size == frameSize_) return;
        frameSize_ = size;
    }
    if (auto sizeChanged = onSize_.get()) base::Queue::main()->async([sizeChanged, size] { sizeChanged(size); });
}

double QZRtcFrameRelay::lastFrameAtSafe() const {
    std::lock_guard lock(mutex_);
    return lastFrameAt_;
}

std::shared_ptr<const media::VideoFrame> QZRtcFrameRelay::takeLastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
}

ui::Size QZRtcFrameRelay::frameSize() const {
    std::lock_guard lock(mutex_);
    return frameSize_;
}

void QZRtcFrameRelay::detach() {
    onFirstFrame_.set(nullptr);
    onSize_.set(nullptr);
    std::lock_guard lock(mutex_);
    lastFrame_.reset();
}
