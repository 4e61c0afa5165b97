#pragma once
// Picture operations on pixel buffers, done on the CPU the way the platform's image filters do
// them: colours are 8-bit sRGB and the arithmetic happens in linear light. Every operation walks
// rows by the buffer's own stride, so padded rows are handled, and works in place. The night
// picture uses the area average (a brightness measurement) and the fused exposure-and-monochrome
// pass, on BGRA and on NV12: an NV12 picture is worked on its planes, each pixel's colour read
// from its luma and its block's chroma, with no converted copy of the picture. The separate
// passes (BGRA only) exist to check the fused one against and to measure what fusing saves.
#include <cstdint>

namespace media {

class PixelBuffer;

struct Rgba8 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 0;
};

// A tint in linear light, each channel 0 to 1.
struct TintColor {
    float red = 1;
    float green = 1;
    float blue = 1;
};

class ImageOps {
public:
    // The average colour, taken in linear light and given as 8-bit linear values, as a reduction
    // rendered into a bitmap without a colour space gives it.
    static Rgba8 areaAverage(const PixelBuffer& picture);
    // Each channel's light times 2^ev, clamped at white.
    static void exposureAdjust(PixelBuffer& picture, float ev);
    // Each pixel becomes its luminance (Rec. 709 weights) times the tint, at full intensity.
    static void monochromeTint(PixelBuffer& picture, TintColor tint);
    // exposureAdjust followed by monochromeTint in one pass, with nothing clamped in between.
    static void exposureAndMonochrome(PixelBuffer& picture, float ev, TintColor tint);
    // Opaque black all over.
    static void fillBlack(PixelBuffer& picture);
    // Left and right exchanged.
    static void mirrorHorizontally(PixelBuffer& picture);
    // The colour of one pixel, x in [0, width) and y in [0, height); opaque for NV12.
    static Rgba8 pixelColor(const PixelBuffer& picture, int x, int y);
};

}  // namespace media
