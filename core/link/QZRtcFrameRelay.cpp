#include "core/link/QZRtcFrameRelay.h"

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"

std::shared_ptr<QZRtcFrameRelay> QZRtcFrameRelay::create(Block onFirstFrame, SizeBlock onSize) {
    auto relay = std::make_shared<QZRtcFrameRelay>();
    relay->setOnFirstFrame(std::move(onFirstFrame));
    relay->setOnSize(std::move(onSize));
    return relay;
}

// The blocks are handed over under the lock: the rendering thread takes them while the main
// thread may be setting or clearing them.
void QZRtcFrameRelay::setOnFirstFrame(Block block) {
    std::lock_guard lock(mutex_);
    onFirstFrame_ = std::move(block);
}

void QZRtcFrameRelay::setOnSize(SizeBlock block) {
    std::lock_guard lock(mutex_);
    onSize_ = std::move(block);
}

void QZRtcFrameRelay::renderFrame(const std::shared_ptr<const media::VideoFrame>& frame) {
    if (!frame) return;
    Block firstFrame;
    {
        std::lock_guard lock(mutex_);
        double previous = lastFrameAt_;
        lastFrameAt_ = static_cast<double>(base::Clock::mediaMillis()) / 1000.0;
        lastFrame_ = frame;
        if (previous == 0) {
            firstFrame = std::move(onFirstFrame_);
            onFirstFrame_ = nullptr;
        }
    }
    if (firstFrame) base::Queue::main()->async(std::move(firstFrame));
}

void QZRtcFrameRelay::setSize(media::Size size) {
    SizeBlock sizeChanged;
    {
        std::lock_guard lock(mutex_);
        if (size == frameSize_) return;
        frameSize_ = size;
        sizeChanged = onSize_;
    }
    if (sizeChanged) base::Queue::main()->async([sizeChanged, size] { sizeChanged(size); });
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
    std::lock_guard lock(mutex_);
    onFirstFrame_ = nullptr;
    onSize_ = nullptr;
    lastFrame_.reset();
}
