/*
 * Checks settings once at creation, then runs one take at a time, guarded by recording_. Starting
 * a take starts a microphone input whose deliveries are appended to heard_, plus a timer that
 * calls stop when a limit is set. stop cuts the take to the limit, converts the float samples to
 * 16-bit PCM, writes the file and reports the result to the finish handler on a later turn.
 */
#include "platform/media/SoundFileRecorder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MicrophoneInput.h"

namespace media {

std::shared_ptr<SoundFileRecorder> SoundFileRecorder::create(const std::string& path,
                                                             const SoundFileRecorderSettings& settings,
                                                             std::string* error) {
    const auto refuse = [error](const char* reason) -> std::shared_ptr<SoundFileRecorder> {
        if (error) *error = reason;
        return nullptr;
    };
    // Written as a negated range so that a NaN rate, for which every comparison is false, is
    // refused too.
    if (!(settings.sampleRate >= 8000 && settings.sampleRate <= 192000)) return refuse("unsupported sample rate");
    if (settings.channels < 1 || settings.channels > 2) return refuse("unsupported channel count");
    if (settings.encoderQuality && (*settings.encoderQuality < 0 || *settings.encoderQuality > kHighestQuality)) {
        return refuse("unsupported encoder quality");
    }
    return std::make_shared<SoundFileRecorder>(path, settings);
}

SoundFileRecorder::SoundFileRecorder(std::string path, SoundFileRecorderSettings settings)
    : path_(std::move(path)), settings_(settings) {}

SoundFileRecorder::~SoundFileRecorder() {
    if (limitTimer_) limitTimer_->invalidate();
}

bool SoundFileRecorder::prepareToRecord() {
    std::error_code error;
    const auto folder = std::filesystem::path(path_).parent_path();
    // A path without a folder part passes; the error code keeps is_directory from throwing, and a
    // failed check counts as false.
    return folder.empty() || std::filesystem::is_directory(folder, error);
}

bool SoundFileRecorder::record() { return startTake(0); }

// A negative duration becomes 0, which startTake treats as no limit, the same as record.
bool SoundFileRecorder::recordForDuration(double seconds) { return startTake(std::max(seconds, 0.0)); }

bool SoundFileRecorder::startTake(double limit) {
    if (recording_ || AudioSession::shared().recordPermission() != RecordPermission::granted) return false;
    recording_ = true;
    startedAt_ = base::Clock::now();
    limit_ = limit;
    heard_.clear();
    input_ = MicrophoneInput::start(settings_.sampleRate, weakly(&SoundFileRecorder::keepHeard));
    if (limit > 0) {
        limitTimer_ = scheduleTimer(limit, false, &SoundFileRecorder::stop);
    }
    return true;
}

void SoundFileRecorder::stop() {
    if (!recording_) return;
    recording_ = false;
    base::Timer::cancel(limitTimer_);
    input_->deliverBuffer();
    input_.reset();
    // A limit timer that fires late must not make the take longer than the limit.
    if (limit_ > 0) heard_.resize(std::min(heard_.size(), size_t(std::floor(limit_ * settings_.sampleRate))));
    const bool written = writeTake();
    heard_ = {};
    // The handler runs on a later turn, after stop has returned, with the result captured by
    // value.
    onNextTurn([written](SoundFileRecorder& self) {
        if (self.finishHandler_) self.finishHandler_(written);
    });
}

double SoundFileRecorder::currentTime() const { return recording_ ? base::Clock::now() - startedAt_ : 0; }

void SoundFileRecorder::keepHeard(const std::vector<float>& samples) {
    heard_.insert(heard_.end(), samples.begin(), samples.end());
}

bool SoundFileRecorder::writeTake() const {
    PcmSamples pcm{.sampleRate = settings_.sampleRate, .channels = settings_.channels, .samples = {}};
    pcm.samples.reserve(heard_.size() * size_t(settings_.channels));
    for (const float sample : heard_) {
        // Example: 0.5 becomes lround(16383.5) = 16384 and -1.2 clamps to -32767; each mono value
        // is repeated once per channel, so in stereo left and right are equal.
        const auto value = int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        pcm.samples.insert(pcm.samples.end(), size_t(settings_.channels), value);
    }
    return AudioFile::write(path_, settings_.format, pcm, nullptr, encoderBitRate());
}

// An explicit bit rate wins; else the quality scale spans 32 to 128 kbit/s per channel.
int64_t SoundFileRecorder::encoderBitRate() const {
    if (settings_.bitRate > 0 || !settings_.encoderQuality) return settings_.bitRate;
    constexpr int64_t kLowest = 32000;
    constexpr int64_t kHighest = 128000;
    // Multiplies before dividing to keep precision; quality 64 gives 32000 + 96000 * 64 / 127 =
    // 80377 bit/s per channel, or 160754 for stereo.
    const int64_t perChannel = kLowest + (kHighest - kLowest) * *settings_.encoderQuality / kHighestQuality;
    return perChannel * settings_.channels;
}

}  // namespace media
