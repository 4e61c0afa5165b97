#pragma once
// One pixel's colour between BGR and BT.601 video-range YUV, the range of the camera's NV12
// buffers and of the encoder's I420, in the fixed-point arithmetic the whole-picture converters
// use. For code that reads or writes a few pixels, or works on the planes pixel by pixel.
#include <algorithm>
#include <cstdint>

namespace media {

inline uint8_t clampToByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Blue, green and red into bgr[0..2].
inline void yuvToBgr(int y, int u, int v, uint8_t* bgr) {
    const int c = 298 * (y - 16), d = u - 128, e = v - 128;
    bgr[0] = clampToByte((c + 516 * d + 128) >> 8);
    bgr[1] = clampToByte((c - 100 * d - 208 * e + 128) >> 8);
    bgr[2] = clampToByte((c + 409 * e + 128) >> 8);
}

inline uint8_t lumaOfBgr(int b, int g, int r) { return clampToByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// Chroma before clamping, so that the chroma of a block can be averaged first.
inline int blueDifferenceOfBgr(int b, int g, int r) { return ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128; }
inline int redDifferenceOfBgr(int b, int g, int r) { return ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128; }

}  // namespace media
