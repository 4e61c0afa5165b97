#pragma once
// How much of a recording a voice that is a steady tone fills, by 10 ms windows: a window is heard
// when its level (RMS, full scale 1) is above 0.05; a tone at 0.3 keeps each window near 0.21.
// Header only: the devices tests and the voice bench judge a message the same way.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct ToneWindows {
    double heardSeconds = 0;
    // Silence before the first window heard (all of it when none is).
    double leadingSilence = 0;
    // The longest run of silent windows anywhere, the beginning and the end included.
    double longestSilence = 0;
};

inline ToneWindows toneWindows(const std::vector<int16_t>& samples, int sampleRate) {
    constexpr double kWindowSeconds = 0.01;
    constexpr double kHeardLevel = 0.05;
    const auto window = size_t(sampleRate * kWindowSeconds);
    ToneWindows tone;
    double silentFor = 0;
    bool heardAny = false;
    for (size_t start = 0; window > 0 && start + window <= samples.size(); start += window) {
        double energy = 0;
        for (size_t i = start; i < start + window; ++i) energy += std::pow(samples[i] / 32768.0, 2);
        if (std::sqrt(energy / double(window)) > kHeardLevel) {
            tone.heardSeconds += kWindowSeconds;
            silentFor = 0;
            heardAny = true;
        } else {
            silentFor += kWindowSeconds;
            if (!heardAny) tone.leadingSilence = silentFor;
            tone.longestSilence = std::max(tone.longestSilence, silentFor);
        }
    }
    return tone;
}
