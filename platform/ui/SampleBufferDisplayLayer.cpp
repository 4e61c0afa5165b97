/*
 * Keeps the layer's state behind one mutex so any thread may enqueue, flush or query it; the
 * system-side setters change what the next enqueue and readiness check see.
 */
#include "platform/ui/SampleBufferDisplayLayer.h"

#include "platform/media/SampleBuffer.h"

namespace ui {

std::shared_ptr<SampleBufferDisplayLayer> SampleBufferDisplayLayer::create() {
    return std::make_shared<SampleBufferDisplayLayer>();
}

DisplayLayerStatus SampleBufferDisplayLayer::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool SampleBufferDisplayLayer::isReadyForMoreMediaData() const {
    std::lock_guard lock(mutex_);
    // Ready needs both the system's flag and a layer that has not failed.
    return ready_ && status_ != DisplayLayerStatus::failed;
}

void SampleBufferDisplayLayer::enqueue(std::shared_ptr<media::SampleBuffer> sample) {
    std::lock_guard lock(mutex_);
    // A failed layer drops samples unseen: they are neither kept nor counted until a flush.
    if (status_ == DisplayLayerStatus::failed) return;
    lastSample_ = std::move(sample);
    ++enqueued_;
    status_ = DisplayLayerStatus::rendering;
}

void SampleBufferDisplayLayer::flush() {
    std::lock_guard lock(mutex_);
    ++flushes_;
    // Only a failure is lifted; a rendering layer stays rendering and its last sample stays.
    if (status_ == DisplayLayerStatus::failed) status_ = DisplayLayerStatus::unknown;
}

void SampleBufferDisplayLayer::flushAndRemoveImage() {
    flush();
    // Locked only after flush returns, since flush takes the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    lastSample_.reset();
}

std::shared_ptr<media::SampleBuffer> SampleBufferDisplayLayer::lastSample() const {
    std::lock_guard lock(mutex_);
    return lastSample_;
}

uint64_t SampleBufferDisplayLayer::enqueuedCount() const {
    std::lock_guard lock(mutex_);
    return enqueued_;
}

uint64_t SampleBufferDisplayLayer::flushCount() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

void SampleBufferDisplayLayer::setReadyForMoreMediaData(bool ready) {
    std::lock_guard lock(mutex_);
    ready_ = ready;
}

void SampleBufferDisplayLayer::markFailed() {
    std::lock_guard lock(mutex_);
    status_ = DisplayLayerStatus::failed;
}

}  // namespace ui
