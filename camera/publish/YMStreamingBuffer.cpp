/*
 * Frames wait in two stages: appendObject holds each new frame in a reorder list and, once
 * kReorderWindow frames were already there, sorts that list by timestamp and moves its earliest
 * frame to the send list that popFirstObject drains. When the send list has reached maxCount_,
 * expireWhenFull sheds the oldest run of non-key pictures, else the oldest key picture, else
 * everything. The first append starts a repeating tick that samples the send list's length and
 * reports a growing or emptying trend to the delegate. lock_ guards the lists and the delegate,
 * and the delegate is called outside it.
 */
#include "YMStreamingBuffer.h"

#include <algorithm>

#include "YMFrame.h"
#include "platform/base/RunLoop.h"

namespace {

const YMVideoFrame* asVideo(const std::shared_ptr<YMFrame>& frame) {
    return dynamic_cast<const YMVideoFrame*>(frame.get());
}

// Removes the marked frames, keeping the others in order.
void removeMarked(std::deque<std::shared_ptr<YMFrame>>& list, const std::vector<bool>& marked) {
    // erase_if visits the frames front to back, so index walks the same positions as marked, which
    // must be as long as the list.
    size_t index = 0;
    std::erase_if(list, [&](const std::shared_ptr<YMFrame>&) { return marked[index++]; });
}

}  // namespace

std::shared_ptr<YMStreamingBuffer> YMStreamingBuffer::create() {
    return std::shared_ptr<YMStreamingBuffer>(new YMStreamingBuffer());
}

void YMStreamingBuffer::setDelegate(std::weak_ptr<YMStreamingBufferDelegate> delegate) {
    std::lock_guard guard(lock_);
    delegate_ = std::move(delegate);
}

void YMStreamingBuffer::appendObject(const std::shared_ptr<YMFrame>& frame) {
    if (!frame) return;
    // Only the first append ever sees false, so exactly one tick chain runs.
    if (!ticksStarted_.exchange(true)) tick();

    std::lock_guard guard(lock_);
    size_t held = sortList_.size();
    sortList_.push_back(frame);
    // Until the reorder list already holds kReorderWindow frames, a frame only waits; after that,
    // each append passes exactly one frame on.
    if (held < kReorderWindow) return;
    // Stable: the NAL units of one picture share a timestamp and must keep their order.
    std::stable_sort(sortList_.begin(), sortList_.end(),
                     [](const auto& a, const auto& b) { return a->timestamp < b->timestamp; });
    expireWhenFull();
    list_.push_back(sortList_.front());
    sortList_.pop_front();
    listCount_ = list_.size();
}

std::shared_ptr<YMFrame> YMStreamingBuffer::popFirstObject() {
    std::lock_guard guard(lock_);
    if (list_.empty()) return nullptr;
    auto frame = list_.front();
    list_.pop_front();
    listCount_ = list_.size();
    return frame;
}

void YMStreamingBuffer::removeAllObject() {
    std::lock_guard guard(lock_);
    list_.clear();
    listCount_ = 0;
}

std::vector<std::shared_ptr<YMFrame>> YMStreamingBuffer::list() const {
    std::lock_guard guard(lock_);
    return {list_.begin(), list_.end()};
}

void YMStreamingBuffer::expireWhenFull() {
    if (list_.size() < maxCount_) return;
    if (size_t dropped = expireOldestNonKeyPictures()) {
        lastDropFrames_ += static_cast<int64_t>(dropped);
        return;
    }
    if (size_t dropped = expireOldestKeyPicture()) {
        lastDropFrames_ += static_cast<int64_t>(dropped);
        return;
    }
    // Sound only (a talk-back stream): nothing finer to shed.
    list_.clear();
}

// Sound and any key frames before the first non-key picture stay. Example: K1 P2 P3 K4 P5 loses P2
// and P3, and the scan stops at K4.
size_t YMStreamingBuffer::expireOldestNonKeyPictures() {
    std::vector<bool> marked(list_.size(), false);
    size_t count = 0;
    for (size_t i = 0; i < list_.size(); ++i) {
        const YMVideoFrame* video = asVideo(list_[i]);
        if (!video) continue;
        if (!video->isKeyFrame) {
            marked[i] = true;
            ++count;
        } else if (count > 0) {
            break;  // the next group of pictures begins
        }
    }
    if (count > 0) removeMarked(list_, marked);
    return count;
}

// Non-key pictures and sound between key frames are skipped. Example: K@40 K@40 P K@80 loses both
// K@40 frames.
size_t YMStreamingBuffer::expireOldestKeyPicture() {
    std::vector<bool> marked(list_.size(), false);
    size_t count = 0;
    uint64_t pictureTimestamp = 0;
    for (size_t i = 0; i < list_.size(); ++i) {
        const YMVideoFrame* video = asVideo(list_[i]);
        if (!video || !video->isKeyFrame) continue;
        if (count > 0 && video->timestamp != pictureTimestamp) break;
        pictureTimestamp = video->timestamp;
        marked[i] = true;
        ++count;
    }
    if (count > 0) removeMarked(list_, marked);
    return count;
}

void YMStreamingBuffer::tick() {
    uint64_t state = kStateUnknown;
    std::shared_ptr<YMStreamingBufferDelegate> delegate;
    {
        std::lock_guard guard(lock_);
        currentInterval_ += updateInterval_;
        thresholdList_.push_back(list_.size());
        if (currentInterval_ >= callBackInterval_) {
            state = stateForSamples(thresholdList_, callBackInterval_);
            currentInterval_ = 0;
            thresholdList_.clear();
        }
        delegate = delegate_.lock();
    }
    // Unknown results, and ticks that only collect a sample, reach no one.
    if (delegate && (state == kStateGrowing || state == kStateEmpty)) delegate->bufferState(this, state);
    scheduleNextTick();
}

void YMStreamingBuffer::scheduleNextTick() {
    afterDelay(static_cast<double>(updateInterval_), &YMStreamingBuffer::tick);
}

// previous starts at 0, so a first nonzero sample counts as a rise and an unchanged one as a fall.
// Example: samples 2, 3, 3 with needed 2 give two rises, so the state is growing.
uint64_t YMStreamingBuffer::stateForSamples(const std::vector<uint64_t>& samples, int64_t needed) {
    int64_t rises = 0;
    int64_t falls = 0;
    uint64_t previous = 0;
    for (uint64_t sample : samples) {
        if (sample > previous) {
            ++rises;
        } else {
            ++falls;
        }
        previous = sample;
    }
    if (rises >= needed) return kStateGrowing;
    if (falls >= needed) return kStateEmpty;
    return kStateUnknown;
}
