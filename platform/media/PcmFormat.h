#pragma once
// The one PCM layout the audio stand-ins exchange (signed 16-bit samples, packed and interleaved,
// at a sample rate and channel count) and the decibel scale their levels are read on.
#include <cstdint>

namespace media {

struct PcmFormat {
    double sampleRate = 0;
    int channels = 0;
    uint32_t bytesPerFrame() const { return 2 * uint32_t(channels); }
};

// 20·log10 of an amplitude of full scale (1.0), floored at -160 dB for silence.
double decibelsForAmplitude(double amplitude);
double amplitudeForDecibels(double decibels);

}  // namespace media
