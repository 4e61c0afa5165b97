#pragma once
// The machine's microphone as the audio stand-ins hear it: a signal over the process clock
// (base::Clock) that the audio unit and the metering recorder both sample, so every listener hears
// the same thing at the same moment. It is what a PulseAudio source hears when the process uses one
// (SoundDevices::input(), or listenTo()); otherwise a synthetic sound: silence, a tone or
// a 16-bit PCM WAV file (looped from the moment it is chosen), and loud bursts are laid over it
// on demand: a square wave, whose every sample sits at the burst's peak, so a meter reads the
// burst's level exactly. The default is a quiet tone that carries sound without setting off a
// level alarm. Process-wide and thread-safe; tests reset it.
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace media {

class SoundSource;

class Microphone {
public:
    static constexpr double kQuietToneFrequency = 440;
    static constexpr double kQuietToneAmplitude = 0.05;  // about -26 dBFS
    static constexpr double kBurstAmplitude = 0.5;       // about -6 dBFS
    static constexpr double kBurstFrequency = 1000;

    static Microphone& shared();

    void setSilence();
    void setTone(double frequency, double amplitude);
    // False, and the sound unchanged, when the file is not a readable 16-bit PCM WAV.
    bool setWavFile(const std::string& path);
    // From now on for `duration` seconds of the process clock, over whatever plays.
    void burst(double duration, double amplitude = kBurstAmplitude);

    // Hear a PulseAudio source ("" for the server's default) instead of the synthetic sound; none
    // goes back to the synthetic sound.
    void listenTo(const std::optional<std::string>& source);
    bool hearsDevice() const;
    // Whether a read of the present moment is sound: always for the synthetic sound; for a device,
    // once its stream has delivered (see SoundSource::hearsNow) and while it answers.
    bool hearsNow() const;

    // A machine without an input device: audio units cannot be set up for input.
    void setAvailable(bool available);
    bool isAvailable() const;

    // The sound at the times start + i / sampleRate, as samples between -1 and 1.
    void read(double startTime, double sampleRate, std::span<float> samples) const;

    // The quiet tone, no bursts, available, no device.
    void resetForTesting();

    Microphone(const Microphone&) = delete;
    Microphone& operator=(const Microphone&) = delete;

private:
    struct Sound;
    Microphone();
    std::shared_ptr<const Sound> currentSound() const;
    void replaceSound(std::shared_ptr<const Sound> sound);

    mutable std::mutex mutex_;
    std::shared_ptr<const Sound> sound_;
    std::shared_ptr<SoundSource> device_;
    bool available_ = true;
};

}  // namespace media
