#pragma once
// A metering recorder of the microphone: it listens to the same sound as the audio unit
// (media::Microphone) while it records and, with metering on, gives the peak and average power
// of each channel in dBFS, measured over the sound since the previous updateMeters() (at most the
// last second). It stores no sound: the file is only opened for writing, as a real recorder
// would create it, so an unwritable place fails at creation ("/dev/null" is the usual choice for
// metering alone). Recording needs the microphone permission. Not thread-safe: one thread uses it.
#include <memory>
#include <string>
#include <vector>

namespace media {

enum class AudioFormatID { linearPCM, appleLossless, aac };

struct AudioRecorderSettings {
    double sampleRate = 44100;
    AudioFormatID format = AudioFormatID::linearPCM;
    int channels = 1;
    int encoderQuality = 64;  // 0 to 127
};

class AudioRecorder {
public:
    static constexpr float kSilencePower = -160.0f;
    static constexpr double kLongestMeterWindow = 1.0;

    // None, and the reason in `error`, when the file cannot be opened for writing or the settings
    // are outside 8000-192000 Hz, 1-2 channels, quality 0-127.
    static std::shared_ptr<AudioRecorder> create(const std::string& path, const AudioRecorderSettings& settings,
                                                 std::string* error = nullptr);

    // False without the microphone permission.
    bool record();
    void stop();
    bool isRecording() const { return recording_; }

    void setMeteringEnabled(bool enabled) { meteringEnabled_ = enabled; }
    void updateMeters();
    // dBFS of the last update; -160 for silence, without metering, or for a channel it lacks.
    float peakPowerForChannel(int channel) const;
    float averagePowerForChannel(int channel) const;

    const AudioRecorderSettings& settings() const { return settings_; }
    const std::string& path() const { return path_; }

private:
    AudioRecorder(std::string path, AudioRecorderSettings settings);
    float channelValue(float value, int channel) const;

    std::string path_;
    AudioRecorderSettings settings_;
    bool recording_ = false;
    bool meteringEnabled_ = false;
    // Process-clock time from which the next update measures.
    double meteredUntil_ = 0;
    float peakPower_ = kSilencePower;
    float averagePower_ = kSilencePower;
    std::vector<float> window_;
};

}  // namespace media
