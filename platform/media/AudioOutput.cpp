#include "platform/media/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/media/DeviceSoundOutput.h"
#include "platform/media/PcmFormat.h"
#include "platform/media/SoundDevices.h"

namespace media {

namespace {

std::unique_ptr<DeviceSoundOutput> deviceFor(const PcmFormat& format) {
    auto sink = SoundDevices::output();
    return sink && format.channels > 0 ? std::make_unique<DeviceSoundOutput>(*sink, format) : nullptr;
}

}  // namespace

AudioOutput::AudioOutput(PcmFormat format) : format_(format), device_(deviceFor(format)) {}

AudioOutput::~AudioOutput() = default;

void AudioOutput::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AudioOutput::play(std::span<const int16_t> samples) {
    if (format_.channels <= 0) return;
    const size_t frames = samples.size() / size_t(format_.channels);
    int peak = 0;
    for (size_t index = 0; index < frames * size_t(format_.channels); ++index) {
        peak = std::max(peak, std::abs(int(samples[index])));
    }
    const float volume = volume_;
    lastPeakPower_ = float(decibelsForAmplitude(double(peak) / 32767.0 * volume));
    framesPlayed_ += frames;
    if (!device_) return;
    std::vector<int16_t> heard(samples.begin(), samples.begin() + std::ptrdiff_t(frames * size_t(format_.channels)));
    for (auto& sample : heard) sample = int16_t(std::lround(sample * volume));
    device_->play(heard);
}

double AudioOutput::secondsPlayed() const {
    return format_.sampleRate > 0 ? double(framesPlayed_) / format_.sampleRate : 0;
}

}  // namespace media
