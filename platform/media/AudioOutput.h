#pragma once
// Where played sound goes: players hand an output 16-bit PCM, it applies its volume (0 to 1) and
// counts the sample frames it played, and keeps the level of the last block as it sounded, so tests
// can tell silence, sound and volume apart. When the process plays to a sound device the sound
// also goes there, at its volume: to the sink of the audio session's current route
// (SoundDevices::outputFor()), asked at every block, so a route change moves the sound to the
// other sink and drops what was queued for the one it left. It takes each block at once: players
// pace themselves. Thread-safe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/media/PcmFormat.h"

namespace media {

class SoundSink;

// How long sound may wait for the device before the oldest is dropped: live sound is heard on
// time or not at all; a melody, a message or a recording is kept whole.
enum class SoundWait { live, whole };

class AudioOutput {
public:
    explicit AudioOutput(PcmFormat format, SoundWait wait = SoundWait::whole);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    const PcmFormat& format() const { return format_; }
    // Clamped to 0..1; 1 at first.
    void setVolume(float volume);
    float volume() const { return volume_; }

    // Interleaved samples of whole frames; a trailing partial frame is not played.
    void play(std::span<const int16_t> samples);

    uint64_t framesPlayed() const { return framesPlayed_; }
    double secondsPlayed() const;
    // Peak dBFS of the last block after the volume; -160 before any block and for silence.
    float lastPeakPower() const { return lastPeakPower_; }

private:
    void playToDevice(std::span<const int16_t> samples, float volume);

    const PcmFormat format_;
    const SoundWait wait_;
    std::atomic<float> volume_{1.0f};
    std::atomic<uint64_t> framesPlayed_{0};
    std::atomic<float> lastPeakPower_{-160.0f};
    std::mutex deviceMutex_;
    // The sink the device plays to; none: no device.
    std::optional<std::string> deviceSink_;
    std::unique_ptr<SoundSink> device_;
};

}  // namespace media
