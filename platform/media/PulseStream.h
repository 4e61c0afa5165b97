#pragma once
// One PulseAudio stream through the simple API: a recording from a source or a playback to a
// sink, of 48 kHz float (recording, mono) or 16-bit PCM (playback, the player's format). Reads and
// writes block at the device's pace, which is what the threads that own a stream want; any error
// ends the stream (the sound server went away, the device was unplugged) and the owner opens a new
// one when it likes. Not thread-safe: one owner thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/media/PcmFormat.h"

struct pa_simple;

namespace media {

class PulseStream {
public:
    static constexpr double kRecordingRate = 48000;
    // How long an owner waits before opening a stream again after one failed or broke.
    static constexpr auto kReopenInterval = std::chrono::seconds(1);

    // The device as a person reads it in a console line: `kind` is "source" or "sink".
    static std::string describe(const std::string& device, const char* kind);

    // `device` empty: the server's default source or sink. None, with the server's reason, when it
    // cannot be opened.
    static std::unique_ptr<PulseStream> openRecording(const std::string& device, std::string* error);
    static std::unique_ptr<PulseStream> openPlayback(const std::string& device, const PcmFormat& format,
                                                     std::string* error);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Fills the span; false, with the reason, when the stream broke.
    bool read(std::span<float> samples, std::string* error);
    bool write(std::span<const int16_t> samples, std::string* error);

private:
    explicit PulseStream(pa_simple* stream) : stream_(stream) {}
    pa_simple* stream_;
};

}  // namespace media
