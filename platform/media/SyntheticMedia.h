#pragma once
// Pictures and sound for a machine without a camera or microphone: a moving test pattern with
// fine texture (so encoders have real work to do) and a sine tone as 16-bit interleaved PCM.
// The synthetic capture sources and the tests draw from here.
#include <cstdint>
#include <vector>

namespace media {

class PixelBuffer;

// Draws picture number `index` of the pattern into the buffer (BGRA or NV12).
void drawTestPattern(PixelBuffer& buffer, int64_t index);

// `frames` sample frames of a tone, starting at sample frame `start`, every channel alike.
std::vector<int16_t> makeTone(int64_t start, int frames, int channels, int sampleRate, double frequency,
                              double amplitude = 0.3);

}  // namespace media
