#pragma once
// One PulseAudio stream: a recording from a source or a playback to a sink, of 48 kHz float
// (recording, mono) or 16-bit PCM (playback, the player's format), with buffers sized for live
// sound. The stream runs its own PulseAudio main loop on its owner's thread, so reads and writes
// wait at the device's pace, but never without a deadline: a server that does not answer an open,
// a read or a write within kAnswerDeadline counts as gone, and a stop asked of the owner ends any
// wait within a few milliseconds. Any error ends the stream (the sound server went away or stopped
// answering, the device was unplugged) and the owner opens a new one when it likes. Not
// thread-safe: one owner thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/media/PcmFormat.h"

struct pa_mainloop;
struct pa_context;
struct pa_stream;

namespace media {

class PulseStream {
public:
    static constexpr double kRecordingRate = 48000;
    // How long an owner waits before opening a stream again after one failed or broke.
    static constexpr auto kReopenInterval = std::chrono::seconds(1);
    // Longest a server may keep a stream waiting (for its open, a fragment or room) before it
    // counts as gone.
    static constexpr double kAnswerDeadline = 2;

    // The device as a person reads it in a console line: `kind` is "source" or "sink".
    static std::string describe(const std::string& device, const char* kind);

    // `device` empty: the server's default source or sink. None, with the server's reason, when it
    // cannot be opened. `stop` (optional, owned by the caller) ends every wait of the stream once set.
    static std::unique_ptr<PulseStream> openRecording(const std::string& device, std::string* error,
                                                      const std::atomic<bool>* stop = nullptr);
    static std::unique_ptr<PulseStream> openPlayback(const std::string& device, const PcmFormat& format,
                                                     std::string* error, const std::atomic<bool>* stop = nullptr);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Fills the span; false, with the reason, when the stream broke or was stopped.
    bool read(std::span<float> samples, std::string* error);
    bool write(std::span<const int16_t> samples, std::string* error);

private:
    explicit PulseStream(const std::atomic<bool>* stop);
    bool connect(std::string* error);
    // Runs the main loop until `done`; false, with the reason, on a failure, a stop or the deadline.
    bool waitUntil(const std::function<bool()>& done, std::string* error);
    bool broken() const;
    std::string brokenReason() const;

    const std::atomic<bool>* stop_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::vector<uint8_t> pending_;  // recorded bytes not read yet
};

}  // namespace media
