#pragma once
// The queue between the encoders and the RTMP socket. Frames from the audio and video encoder
// threads pass a small reorder window that puts them into timestamp order, then wait in the send
// list until the socket pops them. A full send list sheds its oldest frames: the non-key pictures
// of the oldest group of pictures first, then the oldest key picture, and only when it holds no
// video at all, everything. Once a second the buffer samples the send list's length; every five
// samples it tells its delegate when the list grew at each sample or stayed empty, which the
// live session uses to adapt the video bit rate. Ticks run on the main run loop.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/WeakCalls.h"

class YMFrame;
class YMStreamingBuffer;

class YMStreamingBufferDelegate {
public:
    virtual ~YMStreamingBufferDelegate() = default;
    // state: YMStreamingBuffer::kStateGrowing or kStateEmpty.
    virtual void bufferState(YMStreamingBuffer* buffer, uint64_t state) {}
};

class YMStreamingBuffer : public std::enable_shared_from_this<YMStreamingBuffer>, public base::WeakCalls<YMStreamingBuffer> {
public:
    // Nothing to report.
    static constexpr uint64_t kStateUnknown = 0;
    // The send list grew at every sample of the period.
    static constexpr uint64_t kStateGrowing = 1;
    // The send list was empty at every sample of the period.
    static constexpr uint64_t kStateEmpty = 2;

    // Frames the window holds back before the earliest moves on.
    static constexpr size_t kReorderWindow = 5;

    static std::shared_ptr<YMStreamingBuffer> create();

    // Any thread. The first append starts the sampling ticks.
    void appendObject(const std::shared_ptr<YMFrame>& frame);
    // The oldest frame of the send list, removed; null when it is empty.
    std::shared_ptr<YMFrame> popFirstObject();
    // Empties the send list; the reorder window keeps its frames.
    void removeAllObject();

    // Length of the send list, readable without waiting for the lock.
    size_t listCount() const { return listCount_; }
    // A copy of the send list, oldest first.
    std::vector<std::shared_ptr<YMFrame>> list() const;

    // Frames expired since the count was last collected.
    int64_t lastDropFrames() const { return lastDropFrames_; }
    // Reads the count and sets it back to 0 in one step.
    int64_t takeLastDropFrames() { return lastDropFrames_.exchange(0); }

    void setDelegate(std::weak_ptr<YMStreamingBufferDelegate> delegate);

    uint64_t maxCount() const { return maxCount_; }
    int64_t updateInterval() const { return updateInterval_; }
    int64_t callBackInterval() const { return callBackInterval_; }

    // The state of one period's samples: kStateGrowing when at least `needed` samples each rose
    // above the one before (the first above 0), kStateEmpty when at least `needed` did not,
    // else kStateUnknown.
    static uint64_t stateForSamples(const std::vector<uint64_t>& samples, int64_t needed);

    YMStreamingBuffer(const YMStreamingBuffer&) = delete;
    YMStreamingBuffer& operator=(const YMStreamingBuffer&) = delete;

private:
    YMStreamingBuffer() = default;
    void tick();
    void scheduleNextTick();
    void expireWhenFull();
    size_t expireOldestNonKeyPictures();
    size_t expireOldestKeyPicture();

    mutable std::mutex lock_;
    std::atomic<bool> ticksStarted_{false};
    std::weak_ptr<YMStreamingBufferDelegate> delegate_;
    std::deque<std::shared_ptr<YMFrame>> list_;
    std::atomic<size_t> listCount_{0};
    uint64_t maxCount_ = 600;
    std::atomic<int64_t> lastDropFrames_{0};
    std::deque<std::shared_ptr<YMFrame>> sortList_;
    std::vector<uint64_t> thresholdList_;
    int64_t currentInterval_ = 0;
    int64_t callBackInterval_ = 5;
    int64_t updateInterval_ = 1;
};
