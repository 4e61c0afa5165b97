/*
 * Drives a microphone audio unit through configure, initialise, start and stop, and runs a paced
 * render thread while it is started. Each start creates an AudioUnitRun shared by the unit and its
 * thread; it holds copies of the callback, format and slice size, together with preallocated
 * buffers. The thread wakes once per slice and calls the input callback, marking the run in a
 * thread-local so that render() and renderTime() work only inside that callback. render() reads
 * mono microphone samples, or silence when permission is missing, and writes them as interleaved
 * 16-bit PCM into every channel. Stopping or destroying the unit signals the run and joins the
 * thread, or detaches it when called from inside the callback.
 */
#include "platform/media/AudioUnit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <span>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/WorkerThreads.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Microphone.h"

namespace media {

namespace {

constexpr double kLowestUnitRate = 8000;
constexpr double kHighestUnitRate = 192000;

bool isSupported(const PcmFormat& format) {
    return format.sampleRate >= kLowestUnitRate && format.sampleRate <= kHighestUnitRate &&
           (format.channels == 1 || format.channels == 2);
}

// Scales to 16-bit and rounds; for example 0.5 gives 16384, 1.0 gives 32767, and 2.0 gives 65534,
// which is clamped to 32767.
int16_t pcmSample(float value) {
    return int16_t(std::clamp<long>(std::lround(double(value) * 32767.0), -32768, 32767));
}

}  // namespace

struct AudioUnitRun {
    // Atomic because the destructor clears it while the render thread may be reading it; a null
    // value makes the loop exit.
    std::atomic<AudioUnit*> unit;
    AudioUnit::InputCallback callback;
    PcmFormat format;
    uint32_t frames = 0;
    // The slice's memory, made before the thread starts so rendering never allocates.
    std::vector<int16_t> pcm;
    // One mono float per frame from the microphone, expanded to every channel when written to pcm.
    std::vector<float> sound;
    // Process-clock time of the slice's first sample frame.
    double sliceStart = 0;

    // Guards stopping; the condition variable lets stop() cut short the wait for the next slice.
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};

namespace {
// Set only while a callback runs on this thread, which is how render(), renderTime() and
// isCurrentRenderThread() tell that they are being called from inside the callback.
thread_local AudioUnitRun* renderingRun = nullptr;
}

std::shared_ptr<AudioUnit> AudioUnit::createMicrophoneUnit() {
    if (!Microphone::shared().isAvailable()) return nullptr;
    return std::shared_ptr<AudioUnit>(new AudioUnit());
}

AudioUnit::~AudioUnit() {
    {
        std::lock_guard lock(mutex_);
        // Clearing the back-pointer first means a loop that is still running, for example after a
        // detach, never calls back into a destroyed unit.
        if (run_) run_->unit = nullptr;
    }
    stop();
}

int32_t AudioUnit::setInputEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    if (initialized_) return AudioUnitStatus::alreadyInitialized;
    inputEnabled_ = enabled;
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::setInputFormat(const PcmFormat& format) {
    std::lock_guard lock(mutex_);
    if (initialized_) return AudioUnitStatus::alreadyInitialized;
    format_ = format;
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::setFramesPerSlice(uint32_t frames) {
    // Checked before taking the lock; for example 0 or 5000 frames returns badParameter even while
    // initialised.
    if (frames == 0 || frames > kMaximumFramesPerSlice) return AudioUnitStatus::badParameter;
    std::lock_guard lock(mutex_);
    if (initialized_) return AudioUnitStatus::alreadyInitialized;
    framesPerSlice_ = frames;
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::setInputCallback(InputCallback callback) {
    std::lock_guard lock(mutex_);
    if (initialized_) return AudioUnitStatus::alreadyInitialized;
    callback_ = std::move(callback);
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::initialize() {
    std::lock_guard lock(mutex_);
    // Initialising twice succeeds without checking again.
    if (initialized_) return AudioUnitStatus::ok;
    if (!inputEnabled_ || !Microphone::shared().isAvailable()) return AudioUnitStatus::failedInitialization;
    // The format is checked only here, so setInputFormat accepts any value.
    if (!isSupported(format_)) return AudioUnitStatus::formatNotSupported;
    initialized_ = true;
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::uninitialize() {
    stop();
    std::lock_guard lock(mutex_);
    initialized_ = false;
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::start() {
    std::lock_guard lock(mutex_);
    if (!initialized_) return AudioUnitStatus::uninitialized;
    // Starting a running unit is a no-op, so only one render thread exists at a time.
    if (run_) return AudioUnitStatus::ok;
    auto run = std::make_shared<AudioUnitRun>();
    run->unit = this;
    run->callback = callback_;
    run->format = format_;
    run->frames = framesPerSlice_;
    // Interleaved PCM needs frames times channels samples, while the float buffer holds one sample
    // per frame.
    run->pcm.resize(size_t(framesPerSlice_) * format_.channels);
    run->sound.resize(framesPerSlice_);
    run_ = run;
    thread_ = base::WorkerThreads::start(
        [run] {
            // Sets stopping and wakes the loop so that a pending wait ends at once.
            std::lock_guard runLock(run->mutex);
            run->stopping = true;
            run->wake.notify_all();
        },
        [run] { renderLoop(run); });
    return AudioUnitStatus::ok;
}

int32_t AudioUnit::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (!run_) return AudioUnitStatus::ok;
        {
            std::lock_guard runLock(run_->mutex);
            run_->stopping = true;
        }
        run_->wake.notify_all();
        // Resetting here makes isRunning false right away; the thread keeps the run alive through
        // its own shared_ptr.
        run_.reset();
        thread = std::move(thread_);
    }
    // From inside the callback the thread cannot be waited for: it ends once the callback returns.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else if (thread.joinable()) {
        thread.join();
    }
    return AudioUnitStatus::ok;
}

bool AudioUnit::isInitialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

bool AudioUnit::isRunning() const {
    std::lock_guard lock(mutex_);
    return run_ != nullptr;
}

bool AudioUnit::isCurrentRenderThread() const { return renderingRun && renderingRun->unit.load() == this; }

PcmFormat AudioUnit::inputFormat() const {
    std::lock_guard lock(mutex_);
    return format_;
}

uint32_t AudioUnit::framesPerSlice() const {
    std::lock_guard lock(mutex_);
    return framesPerSlice_;
}

void AudioUnit::renderLoop(const std::shared_ptr<AudioUnitRun>& run) {
    using Steady = std::chrono::steady_clock;
    const double sliceSeconds = double(run->frames) / run->format.sampleRate;
    const auto slice = std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(sliceSeconds));
    const double streamStart = base::Clock::now();
    auto due = Steady::now();
    for (uint64_t cycle = 0;; ++cycle) {
        // Deadlines advance from a fixed origin, so a slow callback does not push later slices
        // back; 1024 frames at 48000 Hz gives about 21.3 ms per slice.
        due += slice;
        {
            std::unique_lock lock(run->mutex);
            // wait_until returns the predicate's value, so true means a stop was requested rather
            // than the deadline being reached.
            if (run->wake.wait_until(lock, due, [&] { return run->stopping; })) return;
        }
        AudioUnit* unit = run->unit.load();
        if (!unit) return;
        // On the manual clock time stands still between advances: a slice is the sound of that moment.
        run->sliceStart = base::Clock::isManual() ? base::Clock::now() - sliceSeconds
                                                  : streamStart + double(cycle) * sliceSeconds;
        // Without a callback the loop keeps its pacing but does nothing with the slice.
        if (!run->callback) continue;
        renderingRun = run.get();
        run->callback(*unit, run->frames);
        renderingRun = nullptr;
    }
}

double AudioUnit::renderTime() const {
    const AudioUnitRun* run = renderingRun;
    return run && run->unit.load() == this ? run->sliceStart : 0;
}

int32_t AudioUnit::render(uint32_t frames, AudioBuffer& buffer) {
    AudioUnitRun* run = renderingRun;
    if (!run || run->unit.load() != this) return AudioUnitStatus::cannotDoInCurrentContext;
    if (frames > run->frames) return AudioUnitStatus::tooManyFramesToProcess;
    if (buffer.channels != run->format.channels) return AudioUnitStatus::badParameter;
    // The frame count is at most run->frames, so the byte count fits the preallocated pcm buffer
    // when the unit supplies the memory.
    const uint32_t bytes = frames * run->format.bytesPerFrame();
    if (!buffer.data) {
        buffer.data = run->pcm.data();
    } else if (buffer.byteSize < bytes) {
        // A caller buffer smaller than the slice is refused rather than partly filled.
        return AudioUnitStatus::badParameter;
    }
    buffer.byteSize = bytes;

    std::span<float> sound(run->sound.data(), frames);
    // Permission is checked on every render, so a grant or denial takes effect from the next
    // slice.
    if (AudioSession::shared().recordPermission() == RecordPermission::granted) {
        Microphone::shared().read(run->sliceStart, run->format.sampleRate, sound);
    } else {
        std::fill(sound.begin(), sound.end(), 0.0f);
    }
    auto* out = static_cast<int16_t*>(buffer.data);
    for (uint32_t frame = 0; frame < frames; ++frame) {
        const int16_t sample = pcmSample(sound[frame]);
        // The same sample goes to every channel, so stereo output is the mono microphone signal
        // duplicated.
        for (int channel = 0; channel < run->format.channels; ++channel) *out++ = sample;
    }
    return AudioUnitStatus::ok;
}

}  // namespace media
