#include "platform/media/AudioOutput.h"

#include <algorithm>
#include <cstdlib>

#include "platform/media/PcmFormat.h"

namespace media {

AudioOutput::AudioOutput(PcmFormat format) : format_(format) {}

void AudioOutput::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void AudioOutput::play(std::span<const int16_t> samples) {
    if (format_.channels <= 0) return;
    const size_t frames = samples.size() / size_t(format_.channels);
    int peak = 0;
    for (size_t index = 0; index < frames * size_t(format_.channels); ++index) {
        peak = std::max(peak, std::abs(int(samples[index])));
    }
    lastPeakPower_ = float(decibelsForAmplitude(double(peak) / 32767.0 * volume_));
    framesPlayed_ += frames;
}

double AudioOutput::secondsPlayed() const {
    return format_.sampleRate > 0 ? double(framesPlayed_) / format_.sampleRate : 0;
}

}  // namespace media
