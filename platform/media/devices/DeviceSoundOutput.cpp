/*
 * Sends players' sound to a PulseAudio sink without making them wait. play appends interleaved
 * samples to queued_ under mutex_ and wakes a worker thread, started by the first call. That
 * thread opens the playback stream and writes 20 ms chunks from the queue's front, releasing the
 * lock while it writes so play is not held to the device's pace. A failed open or write is logged
 * once, the queue is dropped, SoundDevices is told, and the sink is reopened after
 * kReopenInterval; the destructor sets stopping_ under mutex_ and joins.
 */
#include "platform/media/devices/DeviceSoundOutput.h"

#include <chrono>
#include <memory>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/WorkerThreads.h"
#include "platform/media/PulseStream.h"
#include "platform/media/SoundDevices.h"

namespace media {

namespace {

constexpr double kWriteSeconds = 0.02;

}  // namespace

DeviceSoundOutput::DeviceSoundOutput(std::string sink, PcmFormat format, double mostQueuedSeconds)
    : sink_(std::move(sink)), format_(format), mostQueued_(size_t(format.sampleRate * mostQueuedSeconds) * size_t(format.channels)) {}

DeviceSoundOutput::~DeviceSoundOutput() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DeviceSoundOutput::play(std::span<const int16_t> samples) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queued_.insert(queued_.end(), samples.begin(), samples.end());
    // Beyond the limit the oldest samples go, so the newest sound is kept.
    if (queued_.size() > mostQueued_) queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(queued_.size() - mostQueued_));
    // Checked under mutex_, so two first calls start one thread.
    if (!thread_.joinable()) {
        thread_ = base::WorkerThreads::start(
            [this] {
                std::lock_guard stopLock(mutex_);
                processEnding_ = true;
                stopping_ = true;
                wake_.notify_all();
            },
            [this] { run(); });
    }
    wake_.notify_all();
}

void DeviceSoundOutput::run() {
    const auto chunk = size_t(format_.sampleRate * kWriteSeconds) * size_t(format_.channels);
    std::vector<int16_t> block;
    std::unique_ptr<PulseStream> stream;
    bool lost = false;
    bool said = false;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!stream) {
            // Unlocked while opening, which may wait, so play keeps queueing.
            lock.unlock();
            std::string error;
            stream = PulseStream::openPlayback(sink_, format_, &error, &stopping_);
            if (stopping_) break;
            if (!stream && !said) base::Log::log("Loudspeaker: cannot open " + PulseStream::describe(sink_, "sink") + ": " + error +
                                                 "; sound is dropped until it answers");
            if (stream && (said || lost)) base::Log::log("Loudspeaker: " + PulseStream::describe(sink_, "sink") + " answers again");
            if (stream && lost) SoundDevices::streamBack();
            lock.lock();
            if (!stream) {
                said = true;
                // Sound played while the sink is away is dropped, not held until it returns.
                queued_.clear();
                // The predicate accepts only stopping_, so play's notifications do not cut the
                // wait short.
                wake_.wait_for(lock, PulseStream::kReopenInterval, [this] { return stopping_.load(); });
                continue;
            }
            said = lost = false;
        }
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (stopping_) break;
        // At most one chunk per write: at 48000 Hz and 2 channels a chunk is 960 * 2 = 1920
        // samples.
        const size_t count = std::min(chunk, queued_.size());
        block.assign(queued_.begin(), queued_.begin() + std::ptrdiff_t(count));
        queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(count));
        // Unlocked during the write, which blocks at the device's pace; a failed write loses that
        // block.
        lock.unlock();
        std::string error;
        if (!stream->write(block, &error)) {
            if (stopping_) break;
            base::Log::log("Loudspeaker: lost " + PulseStream::describe(sink_, "sink") + ": " + error + "; sound is dropped until it returns");
            stream.reset();
            lost = said = true;
            SoundDevices::streamLost();
        }
        lock.lock();
    }
    if (lock.owns_lock()) lock.unlock();
    // A process that ends leaves its audio session as it is: resuming it would start capture again.
    if (lost && !processEnding_) SoundDevices::streamBack();
}

}  // namespace media
