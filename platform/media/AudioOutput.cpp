#include "platform/media/AudioOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/media/AudioSession.h"
#include "platform/media/MachineDevices.h"
#include "platform/media/PcmFormat.h"
#include "platform/media/SoundDevices.h"

namespace media {

namespace {

// Where the session's sound leaves now; a route without outputs (recording only) is taken as the
// loudspeaker's.
AudioPortType currentOutputPort() {
    const auto route = AudioSession::shared().currentRoute();
    return route.outputs.empty() ? AudioPortType::builtInSpeaker : route.outputs.front().type;
}

}  // namespace

namespace {

// Live sound: about what players hand over ahead of its time, and a little more. Else a second
// rides out a device that is slow to start (a sink waking from idle).
double mostQueuedSeconds(SoundWait wait) { return wait == SoundWait::live ? 0.15 : 1; }

}  // namespace

AudioOutput::AudioOutput(PcmFormat format, SoundWait wait) : format_(format), wait_(wait) {}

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
    playToDevice(samples.first(frames * size_t(format_.channels)), volume);
}

void AudioOutput::playToDevice(std::span<const int16_t> samples, float volume) {
    const auto sink = SoundDevices::outputFor(currentOutputPort());
    std::lock_guard lock(deviceMutex_);
    if (sink != deviceSink_) {
        device_.reset();
        deviceSink_ = sink;
        if (sink) device_ = MachineDevices::installed().openSoundOutput(*sink, format_, mostQueuedSeconds(wait_));
    }
    if (!device_) return;
    std::vector<int16_t> heard(samples.begin(), samples.end());
    for (auto& sample : heard) sample = int16_t(std::lround(sample * volume));
    device_->play(heard);
}

double AudioOutput::secondsPlayed() const {
    return format_.sampleRate > 0 ? double(framesPlayed_) / format_.sampleRate : 0;
}

}  // namespace media
