/*
 * Captures a PulseAudio source on a worker thread and lets listeners read what it heard at any
 * time and rate. The thread reads 20 ms fragments into a ring of about four seconds under mutex_,
 * tying the sample count to the process clock through firstSampleAt_. read maps each asked-for
 * time, kDelay earlier, to a fractional sample position and interpolates between neighbours. A
 * failed open or read is logged once per outage, clears what was heard, is reported to
 * SoundDevices, and the source is reopened after kReopenInterval. The destructor sets stopping_
 * and joins the thread.
 */
#include "platform/media/devices/DeviceSoundInput.h"

#include <chrono>
#include <cmath>
#include <memory>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/WorkerThreads.h"
#include "platform/media/PulseStream.h"
#include "platform/media/SoundDevices.h"

namespace media {

namespace {

constexpr double kRate = PulseStream::kRecordingRate;
// Listeners read as they go (an audio unit's slice, a MicrophoneInput's buffer): a few seconds
// ride out a main loop held up for a while. A take is never read back from here at its end.
constexpr double kKeptSeconds = 4;
constexpr size_t kFragmentFrames = 960;  // 20 ms
// The device's clock and the process's drift apart; beyond this the count is set back on time.
constexpr double kDriftLimit = 0.04;

}  // namespace

DeviceSoundInput::DeviceSoundInput(std::string source)
    : source_(std::move(source)), ring_(size_t(kRate * kKeptSeconds)) {
    // The first callback marks the process as ending and sets stopping_ under stopMutex_, waking
    // waitBeforeRetrying, so run ends without resuming the audio session; the second is the
    // thread's body.
    thread_ = base::WorkerThreads::start(
        [this] {
            std::lock_guard lock(stopMutex_);
            processEnding_ = true;
            stopping_ = true;
            stopWake_.notify_all();
        },
        [this] { run(); });
}

DeviceSoundInput::~DeviceSoundInput() {
    {
        // Setting the flag under stopMutex_ keeps it from landing between waitBeforeRetrying's
        // check and its sleep, which would hold the stop back a whole interval.
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopWake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool DeviceSoundInput::waitBeforeRetrying() {
    std::unique_lock lock(stopMutex_);
    // wait_for returns the predicate, true once stopping_ is set, so this is false on a stop and
    // true on a timeout.
    return !stopWake_.wait_for(lock, PulseStream::kReopenInterval, [this] { return stopping_.load(); });
}

void DeviceSoundInput::run() {
    std::vector<float> fragment(kFragmentFrames);
    std::unique_ptr<PulseStream> stream;
    bool lost = false;
    bool said = false;
    while (!stopping_) {
        std::string error;
        if (!stream) {
            stream = PulseStream::openRecording(source_, &error, &stopping_);
            if (stopping_) break;
            if (!stream) {
                // said keeps this to one message until a stream opens again.
                if (!said) base::Log::log("Microphone: cannot open " + PulseStream::describe(source_, "source") + ": " + error +
                                          "; silence until it answers");
                said = true;
                if (!waitBeforeRetrying()) break;
                continue;
            }
            if (said || lost) base::Log::log("Microphone: " + PulseStream::describe(source_, "source") + " answers again");
            said = false;
            // streamBack answers only the streamLost of a failed read, not a source that never
            // opened.
            if (lost) SoundDevices::streamBack();
            lost = false;
        }
        if (!stream->read(fragment, &error)) {
            if (stopping_) break;
            base::Log::log("Microphone: lost " + PulseStream::describe(source_, "source") + ": " + error + "; silence until it returns");
            stream.reset();
            // Listeners hear silence from here, and the next stream's first fragment starts a
            // fresh count.
            forget();
            lost = said = true;
            SoundDevices::streamLost();
            continue;
        }
        keep(fragment, base::Clock::now());
    }
    // A process that ends leaves its audio session as it is: resuming it would start capture again.
    if (lost && !processEnding_) SoundDevices::streamBack();
}

void DeviceSoundInput::keep(std::span<const float> fragment, double now) {
    std::lock_guard lock(mutex_);
    if (!heard_) {
        heard_ = true;
        written_ = 0;
        // The first fragment ended now, so its first sample came a fragment's length earlier: 960
        // samples at 48000 Hz place it 0.02 s back.
        firstSampleAt_ = now - double(fragment.size()) / kRate;
    }
    // written_ keeps counting past the ring's size; its remainder picks the slot, overwriting the
    // oldest sample.
    for (float sample : fragment) ring_[size_t(written_++ % int64_t(ring_.size()))] = sample;
    const double drift = now - (firstSampleAt_ + double(written_) / kRate);
    // When the count puts the latest sample's end more than 40 ms from now, the whole difference
    // moves into firstSampleAt_: a count 0.05 s behind makes it 0.05 s later, so listeners jump
    // rather than drift.
    if (std::abs(drift) > kDriftLimit) firstSampleAt_ += drift;
}

void DeviceSoundInput::forget() {
    std::lock_guard lock(mutex_);
    heard_ = false;
}

bool DeviceSoundInput::hearsNow() const {
    std::lock_guard lock(mutex_);
    return heard_ && base::Clock::now() - kDelay >= firstSampleAt_;
}

void DeviceSoundInput::read(double startTime, double sampleRate, std::span<float> samples) const {
    std::lock_guard lock(mutex_);
    const auto kept = int64_t(ring_.size());
    const auto at = [&](int64_t index) -> float {
        // Silence for a position not yet written, before the stream's start, or already
        // overwritten (older than written_ minus the ring's size).
        if (!heard_ || index < 0 || index >= written_ || index < written_ - kept) return 0;
        return ring_[size_t(index % kept)];
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples since the stream's first: a 16000 Hz listener asking at firstSampleAt_ + 1.1
        // gets, at i = 1, (1.1 + 1/16000 - 0.1) * kRate, then the two samples around it weighed by
        // its fraction.
        const double position = (startTime + double(i) / sampleRate - kDelay - firstSampleAt_) * kRate;
        const double whole = std::floor(position);
        const auto index = int64_t(whole);
        const auto fraction = float(position - whole);
        samples[i] = at(index) * (1 - fraction) + at(index + 1) * fraction;
    }
}

}  // namespace media
