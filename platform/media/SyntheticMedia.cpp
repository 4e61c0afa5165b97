/*
 * Generates synthetic video and audio. drawTestPattern fills a locked pixel buffer with diagonal
 * bars that shift 4 pixels per picture, plus per-pixel grain, in either BGRA or two-plane 4:2:0
 * layout. makeTone computes a sine wave from absolute frame numbers, so buffers made back to back
 * join without a phase jump.
 */
#include "platform/media/SyntheticMedia.h"

#include <cmath>
#include <numbers>

#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

// A cheap hash for texture that changes from picture to picture.
uint8_t grain(int x, int y, int64_t index) {
    // Mixes the pixel position and picture number into one 32-bit value, so the grain differs at
    // every pixel and in every picture.
    uint32_t value = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                     static_cast<uint32_t>(index) * 83492791u;
    value ^= value >> 13;
    value *= 0x5bd1e995;
    value ^= value >> 15;
    // Keeps the low 6 bits, so grain lies in 0 to 63.
    return static_cast<uint8_t>(value & 0x3F);
}

// Luma of the pattern: diagonal bars moving right by 4 pixels a picture, with grain.
uint8_t luma(int x, int y, int64_t index) {
    // The y / 2 term shifts the bars sideways as rows go down, which slants them. The & 3 picks
    // one of four bar shades, 0 to 3, even when the sum is negative.
    int bar = static_cast<int>(((x + y / 2 - index * 4) / 32) & 3);
    // The largest value is 40 + 3 * 48 + 63 = 247, so the result always fits a byte.
    return static_cast<uint8_t>(40 + bar * 48 + grain(x, y, index));
}

}  // namespace

void drawTestPattern(PixelBuffer& buffer, int64_t index) {
    buffer.lockBaseAddress();
    const int width = buffer.width();
    const int height = buffer.height();
    if (buffer.format() == PixelFormat::BGRA) {
        for (int y = 0; y < height; ++y) {
            uint8_t* row = buffer.baseAddressOfPlane(0) + size_t(y) * buffer.bytesPerRowOfPlane(0);
            for (int x = 0; x < width; ++x) {
                uint8_t value = luma(x, y, index);
                // Blue carries the luma, green half of it plus a ramp across the columns (at most
                // 123 + 127 = 250), and red its inverse.
                row[4 * x] = value;
                row[4 * x + 1] = static_cast<uint8_t>(value / 2 + x % 128);
                row[4 * x + 2] = static_cast<uint8_t>(255 - value);
                row[4 * x + 3] = 255;
            }
        }
    } else {
        // Any format other than BGRA is written as a full-size luma plane followed by an
        // interleaved half-size chroma plane.
        for (int y = 0; y < height; ++y) {
            uint8_t* row = buffer.baseAddressOfPlane(0) + size_t(y) * buffer.bytesPerRowOfPlane(0);
            for (int x = 0; x < width; ++x) row[x] = luma(x, y, index);
        }
        for (int y = 0; y < height / 2; ++y) {
            uint8_t* row = buffer.baseAddressOfPlane(1) + size_t(y) * buffer.bytesPerRowOfPlane(1);
            for (int x = 0; x < width / 2; ++x) {
                // Even bytes hold the blue difference and odd bytes the red one. The blue
                // difference drifts with the picture number, from 96 to 159.
                row[2 * x] = static_cast<uint8_t>(96 + (x + index) % 64);
                row[2 * x + 1] = static_cast<uint8_t>(160 - y % 64);
            }
        }
    }
    buffer.unlockBaseAddress();
}

std::vector<int16_t> makeTone(int64_t start, int frames, int channels, int sampleRate, double frequency,
                              double amplitude) {
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    for (int frame = 0; frame < frames; ++frame) {
        // The phase comes from the absolute frame number start + frame. For example, 440 Hz at
        // 48000 Hz reaches 2π·440 at frame 48000 whichever call produced it.
        double phase = 2 * std::numbers::pi * frequency * double(start + frame) / sampleRate;
        // With the default amplitude of 0.3 the peak sample is lround(0.3 * 32767) = 9830. Every
        // channel of a frame gets this same value.
        auto value = static_cast<int16_t>(std::lround(std::sin(phase) * amplitude * 32767));
        for (int channel = 0; channel < channels; ++channel) samples[size_t(frame) * channels + channel] = value;
    }
    return samples;
}

}  // namespace media
