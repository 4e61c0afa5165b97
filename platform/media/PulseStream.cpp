/*
 * Wraps one PulseAudio connection and one stream, recording mono 32-bit float samples or playing
 * 16-bit signed ones, on a private main loop that runs only inside waitUntil and write. Each open
 * connects the context, creates and connects the stream, then blocks until the server reports it
 * ready; read and write likewise run the loop until there is data or room. Every wait gives up
 * when the context or stream breaks, the caller's stop flag is set, or kAnswerDeadline passes, and
 * gives the reason through the optional error string. Recorded bytes arrive in pieces of any size
 * and are gathered in pending_ until a whole request can be copied out.
 */
#include "platform/media/PulseStream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstring>

namespace media {

// An empty device name means the server's default device, and the text says so.
std::string PulseStream::describe(const std::string& device, const char* kind) {
    return device.empty() ? std::string("the default PulseAudio ") + kind
                          : std::string("PulseAudio ") + kind + " \"" + device + "\"";
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Client name the context is registered under with the sound server.
constexpr const char* kApplicationName = "zorvik";
// Short fragments keep what the microphone hears close to now.
constexpr double kRecordingFragmentSeconds = 0.02;
// The sink holds about what players hand over ahead of time, and asks for more in small steps:
// live sound plays on time instead of behind a deep buffer.
constexpr double kPlaybackBufferSeconds = 0.05;
constexpr double kPlaybackRequestSeconds = 0.01;
// Longest the main loop sleeps before a stop is looked at again.
constexpr auto kStopLook = std::chrono::milliseconds(20);

// The frame count is truncated before it is scaled to bytes. For example, 0.01 s at 44100 Hz is
// 441 frames, and 441 times 4 bytes per stereo 16-bit frame is 1764 bytes.
uint32_t bytesFor(double seconds, double rate, size_t bytesPerFrame) {
    return uint32_t(seconds * rate) * uint32_t(bytesPerFrame);
}

}  // namespace

// pa_mainloop_new may return null; connect then fails before it creates anything.
PulseStream::PulseStream(const std::atomic<bool>* stop) : stop_(stop), loop_(pa_mainloop_new()) {}

// The stream goes first, then the context, then the loop both were created on.
PulseStream::~PulseStream() {
    // Disconnecting only sends and closes: it never waits for the server.
    if (stream_) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_mainloop_free(loop_);
}

// Broken means the context has left its good states, or a stream exists and has failed or
// terminated.
bool PulseStream::broken() const {
    const auto context = pa_context_get_state(context_);
    if (!PA_CONTEXT_IS_GOOD(context)) return true;
    return stream_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

std::string PulseStream::brokenReason() const { return pa_strerror(pa_context_errno(context_)); }

// Breakage is checked before done(), so a failed server is reported with its own reason even when
// the condition already holds. The stop flag and the deadline are checked only after that.
bool PulseStream::waitUntil(const std::function<bool()>& done, std::string* error) {
    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(kAnswerDeadline));
    const auto fail = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    for (;;) {
        if (broken()) return fail(brokenReason());
        if (done()) return true;
        if (stop_ && *stop_) return fail("stopped");
        const auto now = SteadyClock::now();
        if (now >= deadline) return fail("the sound server stopped answering");
        // The loop sleeps for whichever is shorter, the time left or 20 ms, so a stop is noticed
        // within about 20 ms. With 5 ms left, it polls for 5 ms.
        const auto nap = std::chrono::duration_cast<std::chrono::microseconds>(std::min<SteadyClock::duration>(deadline - now, kStopLook));
        // Prepare, poll and dispatch make up one loop iteration, split up so that the timeout can
        // be given in microseconds.
        if (pa_mainloop_prepare(loop_, int(nap.count())) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
            return fail("the sound server's main loop failed");
        }
    }
}

bool PulseStream::connect(std::string* error) {
    if (!loop_) return false;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), kApplicationName);
    if (!context_) return false;
    // PA_CONTEXT_NOAUTOSPAWN means no server is started when none is running, so the connection
    // simply fails.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        if (error) *error = brokenReason();
        return false;
    }
    // The context's state only advances while the loop dispatches, so readiness has to be awaited
    // through waitUntil.
    return waitUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; }, error);
}

std::unique_ptr<PulseStream> PulseStream::openRecording(const std::string& device, std::string* error,
                                                        const std::atomic<bool>* stop) {
    std::unique_ptr<PulseStream> stream(new PulseStream(stop));
    if (!stream->connect(error)) return nullptr;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(kRecordingRate), 1};
    stream->stream_ = pa_stream_new(stream->context_, "microphone", &spec, nullptr);
    if (!stream->stream_) return nullptr;
    const uint32_t fragment = bytesFor(kRecordingFragmentSeconds, kRecordingRate, sizeof(float));
    // Only the fragment size is set. Every -1 leaves that limit to the server, and
    // PA_STREAM_ADJUST_LATENCY asks the server to size its own buffering from these attributes.
    const pa_buffer_attr attributes{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), fragment};
    if (pa_stream_connect_record(stream->stream_, device.empty() ? nullptr : device.c_str(), &attributes,
                                 PA_STREAM_ADJUST_LATENCY) < 0) {
        if (error) *error = stream->brokenReason();
        return nullptr;
    }
    // The readiness check refers to the object itself, which stays in place while the unique_ptr
    // owns it.
    PulseStream& opened = *stream;
    if (!stream->waitUntil([&opened] { return pa_stream_get_state(opened.stream_) == PA_STREAM_READY; }, error)) return nullptr;
    return stream;
}

std::unique_ptr<PulseStream> PulseStream::openPlayback(const std::string& device, const PcmFormat& format,
                                                       std::string* error, const std::atomic<bool>* stop) {
    std::unique_ptr<PulseStream> stream(new PulseStream(stop));
    if (!stream->connect(error)) return nullptr;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(format.sampleRate), uint8_t(format.channels)};
    stream->stream_ = pa_stream_new(stream->context_, "loudspeaker", &spec, nullptr);
    if (!stream->stream_) return nullptr;
    const size_t frame = size_t(format.bytesPerFrame());
    // The target length is kPlaybackBufferSeconds and the minimum request is
    // kPlaybackRequestSeconds. The server chooses the other limits.
    const pa_buffer_attr attributes{uint32_t(-1), bytesFor(kPlaybackBufferSeconds, format.sampleRate, frame), uint32_t(-1),
                                    bytesFor(kPlaybackRequestSeconds, format.sampleRate, frame), uint32_t(-1)};
    if (pa_stream_connect_playback(stream->stream_, device.empty() ? nullptr : device.c_str(), &attributes,
                                   PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        if (error) *error = stream->brokenReason();
        return nullptr;
    }
    PulseStream& opened = *stream;
    if (!stream->waitUntil([&opened] { return pa_stream_get_state(opened.stream_) == PA_STREAM_READY; }, error)) return nullptr;
    return stream;
}

// Blocks until enough bytes for every float in samples are gathered. Bytes beyond the request stay
// in pending_ for the next call.
bool PulseStream::read(std::span<float> samples, std::string* error) {
    const size_t wanted = samples.size_bytes();
    while (pending_.size() < wanted) {
        const auto readable = [this] {
            const size_t size = pa_stream_readable_size(stream_);
            return size != size_t(-1) && size > 0;
        };
        if (!waitUntil(readable, error)) return false;
        const void* data = nullptr;
        size_t length = 0;
        if (pa_stream_peek(stream_, &data, &length) < 0) {
            if (error) *error = brokenReason();
            return false;
        }
        // A zero length means nothing was peeked, so there is no fragment to drop.
        if (length == 0) continue;
        // A hole in the recording is heard as silence.
        if (data) {
            pending_.insert(pending_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
        } else {
            pending_.insert(pending_.end(), length, 0);
        }
        // Releases the peeked fragment. This is needed after both data and a hole.
        pa_stream_drop(stream_);
    }
    std::memcpy(samples.data(), pending_.data(), wanted);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(wanted));
    return true;
}

// Writes in chunks no larger than the room the server grants, and waits for more room between
// chunks.
bool PulseStream::write(std::span<const int16_t> samples, std::string* error) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    size_t written = 0;
    while (written < samples.size_bytes()) {
        size_t room = 0;
        const auto hasRoom = [this, &room] {
            room = pa_stream_writable_size(stream_);
            return room != size_t(-1) && room > 0;
        };
        if (!waitUntil(hasRoom, error)) return false;
        const size_t count = std::min(room, samples.size_bytes() - written);
        if (pa_stream_write(stream_, bytes + written, count, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            if (error) *error = brokenReason();
            return false;
        }
        written += count;
    }
    // What was written goes out now, not at the next wait.
    if (pa_mainloop_iterate(loop_, 0, nullptr) < 0) {
        if (error) *error = "the sound server's main loop failed";
        return false;
    }
    return true;
}

}  // namespace media
