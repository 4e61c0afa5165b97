/*
 * A worker thread waits until a picture sets wanted_. It then publishes until the publish fails,
 * stop() clears wanted_, or the destructor sets quitting_. A failed publish is retried a second
 * later while still wanted. The flags and running_ share one mutex and one condition variable.
 */
#include "standin/RtmpFeed.h"

#include <chrono>
#include <utility>

namespace standin {

namespace {

constexpr auto kRetryWait = std::chrono::seconds(1);
constexpr unsigned long long kWatchStep = 100'000'000;  // nanoseconds: a tenth of a second

}  // namespace

// thread_ is declared last, so every member that run() touches is built before the thread starts.
RtmpFeed::RtmpFeed(std::string address) : address_(std::move(address)), thread_([this] { run(); }) {}

RtmpFeed::~RtmpFeed() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RtmpFeed::push(FeedMedia kind, GstSample* sample) {
    std::lock_guard lock(mutex_);
    if (kind == FeedMedia::pictures && !wanted_) {
        wanted_ = true;
        changed_.notify_all();
    }
    if (running_) running_->push(kind, sample);
}

void RtmpFeed::stop() {
    std::lock_guard lock(mutex_);
    wanted_ = false;
    changed_.notify_all();
}

void RtmpFeed::run() {
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        changed_.wait(lock, [this] { return quitting_ || wanted_; });
        if (quitting_) break;
        lock.unlock();
        const bool failed = publish();
        lock.lock();
        // Waits up to kRetryWait, ending early on quit or stop, so a refused name is not retried
        // in a tight loop.
        if (failed) changed_.wait_for(lock, kRetryWait, [this] { return quitting_ || !wanted_; });
    }
}

bool RtmpFeed::publish() {
    std::unique_ptr<FlvPublish> started = FlvPublish::start(address_);
    if (!started) return true;
    FlvPublish& publish = *started;
    {
        std::lock_guard lock(mutex_);
        running_ = std::move(started);
    }
    bool failed = false;
    for (;;) {
        // Watches in kWatchStep slices, so quitting_ and wanted_ are rechecked under the lock
        // between slices.
        failed = publish.failsWithin(kWatchStep);
        std::lock_guard lock(mutex_);
        if (failed || quitting_ || !wanted_) break;
    }
    std::unique_ptr<FlvPublish> ended;  // stopped outside the lock: pushes never wait for it
    {
        std::lock_guard lock(mutex_);
        ended = std::move(running_);
    }
    return failed;
}

}  // namespace standin
