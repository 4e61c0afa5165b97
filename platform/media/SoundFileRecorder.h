#pragma once
// Records the microphone (media::Microphone) into a sound file, as the platform's file recorder
// does: prepare, record (with or without a time limit), stop; the finish handler runs on the main
// queue after every stop, the limit's included, saying whether the file was written. The take is
// the microphone's sound from the start to the stop (or the limit), taken as it comes through a
// MicrophoneInput (the microphone itself keeps only its last few seconds) and written when it
// stops: on the manual clock a take is exactly as long as the clock was advanced. Recording needs
// the microphone permission. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WeakCalls.h"
#include "platform/media/AudioFile.h"

namespace base {
class Timer;
}

namespace media {

class MicrophoneInput;

struct SoundFileRecorderSettings {
    AudioFileFormat format = AudioFileFormat::m4aAac;
    double sampleRate = 44100;
    int channels = 1;
    // Above 0: the AAC bit rate in bit/s.
    int64_t bitRate = 0;
    // The encoder's quality, 0 (lowest) to 127 (highest): without a bit rate, AAC gets one from it.
    std::optional<int> encoderQuality;
};

class SoundFileRecorder : public std::enable_shared_from_this<SoundFileRecorder>, public base::WeakCalls<SoundFileRecorder> {
public:
    using FinishHandler = std::function<void(bool successfully)>;

    static constexpr int kHighestQuality = 127;

    // None, and the reason in `error`, for settings outside 8000-192000 Hz, 1-2 channels or
    // quality 0-127.
    static std::shared_ptr<SoundFileRecorder> create(const std::string& path, const SoundFileRecorderSettings& settings,
                                                     std::string* error = nullptr);
    ~SoundFileRecorder();
    SoundFileRecorder(const SoundFileRecorder&) = delete;
    SoundFileRecorder& operator=(const SoundFileRecorder&) = delete;

    void setFinishHandler(FinishHandler handler) { finishHandler_ = std::move(handler); }
    // True when the file's folder can take the file.
    bool prepareToRecord();
    // False without the microphone permission or while recording.
    bool record();
    // Stops by itself after `seconds` of the process clock.
    bool recordForDuration(double seconds);
    void stop();
    bool isRecording() const { return recording_; }
    // Seconds since the take started; 0 when not recording.
    double currentTime() const;

    const std::string& path() const { return path_; }
    const SoundFileRecorderSettings& settings() const { return settings_; }

    SoundFileRecorder(std::string path, SoundFileRecorderSettings settings);

private:
    bool startTake(double limit);
    void keepHeard(const std::vector<float>& samples);
    int64_t encoderBitRate() const;
    bool writeTake() const;

    std::string path_;
    SoundFileRecorderSettings settings_;
    FinishHandler finishHandler_;
    bool recording_ = false;
    double startedAt_ = 0;
    double limit_ = 0;
    std::shared_ptr<base::Timer> limitTimer_;
    std::shared_ptr<MicrophoneInput> input_;
    std::vector<float> heard_;  // the take so far
};

}  // namespace media
