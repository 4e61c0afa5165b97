/*
 * Converts between amplitude relative to full scale and decibels, floored for silence.
 */
#include "platform/media/PcmFormat.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {
constexpr double kSilenceDecibels = -160;
}

double decibelsForAmplitude(double amplitude) {
    if (amplitude <= 0) return kSilenceDecibels;
    return std::max(kSilenceDecibels, 20 * std::log10(amplitude));
}

// Unfloored: -160 dB maps back to 1e-8, not zero.
double amplitudeForDecibels(double decibels) { return std::pow(10.0, decibels / 20); }

}  // namespace media
