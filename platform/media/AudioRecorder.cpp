/*
 * Validates recorder settings, confirms that the target path can be created, and meters microphone
 * sound between updates without storing any. create() must succeed before record() is called.
 * record() marks the time from which updateMeters() measures. Each update reads the microphone
 * from that mark to now and then moves the mark forward. The resulting peak and RMS levels are
 * kept once and returned for every channel the settings have.
 */
#include "platform/media/AudioRecorder.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "platform/base/Clock.h"
#include "platform/media/AudioSession.h"
#include "platform/media/ErrorOut.h"
#include "platform/media/Microphone.h"
#include "platform/media/PcmFormat.h"

namespace media {

namespace {

constexpr int kHighestQuality = 127;

bool checkSettings(const AudioRecorderSettings& settings, std::string* error) {
    // The check is written as a negation so that a NaN rate, for which both comparisons are false,
    // is refused too.
    if (!(settings.sampleRate >= 8000 && settings.sampleRate <= 192000)) {
        return fail(error, "unsupported sample rate");
    }
    if (settings.channels < 1 || settings.channels > 2) return fail(error, "unsupported channel count");
    if (settings.encoderQuality < 0 || settings.encoderQuality > kHighestQuality) {
        return fail(error, "unsupported encoder quality");
    }
    return true;
}

}  // namespace

std::shared_ptr<AudioRecorder> AudioRecorder::create(const std::string& path, const AudioRecorderSettings& settings,
                                                     std::string* error) {
    if (!checkSettings(settings, error)) return nullptr;
    // The temporary stream truncates an existing file to empty and closes again at the end of this
    // statement.
    if (!std::ofstream(path, std::ios::binary | std::ios::trunc)) {
        fail(error, "cannot write " + path);
        return nullptr;
    }
    return std::shared_ptr<AudioRecorder>(new AudioRecorder(path, settings));
}

AudioRecorder::AudioRecorder(std::string path, AudioRecorderSettings settings)
    : path_(std::move(path)), settings_(settings) {}

bool AudioRecorder::record() {
    if (AudioSession::shared().recordPermission() != RecordPermission::granted) return false;
    // Only a fresh start resets the mark, so calling record() while already recording keeps the
    // pending window.
    if (!recording_) {
        recording_ = true;
        meteredUntil_ = base::Clock::now();
    }
    return true;
}

void AudioRecorder::stop() { recording_ = false; }

void AudioRecorder::updateMeters() {
    if (!meteringEnabled_) return;
    // The meters are reset first so that a stopped recorder, or an empty window, reads as silence.
    peakPower_ = averagePower_ = kSilencePower;
    if (!recording_) return;
    const double now = base::Clock::now();
    // The window is capped at one second: an update 5 s after the last one measures only the last
    // 1 s, which is 44100 frames at 44100 Hz.
    const double from = std::max(meteredUntil_, now - kLongestMeterWindow);
    meteredUntil_ = now;
    const auto frames = size_t(std::floor((now - from) * settings_.sampleRate));
    if (frames == 0) return;
    window_.resize(frames);
    Microphone::shared().read(from, settings_.sampleRate, window_);
    double peak = 0;
    double energy = 0;
    for (float sample : window_) {
        peak = std::max(peak, double(std::fabs(sample)));
        energy += double(sample) * sample;
    }
    peakPower_ = float(decibelsForAmplitude(peak));
    // This is the RMS level, the square root of the mean energy per frame.
    averagePower_ = float(decibelsForAmplitude(std::sqrt(energy / double(frames))));
}

float AudioRecorder::channelValue(float value, int channel) const {
    if (!meteringEnabled_ || channel < 0 || channel >= settings_.channels) return kSilencePower;
    return value;
}

// The microphone is mono: every channel hears the same.
float AudioRecorder::peakPowerForChannel(int channel) const { return channelValue(peakPower_, channel); }

float AudioRecorder::averagePowerForChannel(int channel) const { return channelValue(averagePower_, channel); }

}  // namespace media
