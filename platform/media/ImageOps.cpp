/*
 * Implements the CPU picture operations with lookup tables built once from the sRGB transfer
 * curve. The tables hold each 8-bit value's linear light as a double, as 16-bit fixed point, and
 * multiplied by each luma weight. forEachPixel walks BGRA pixels row by row, four bytes at a time,
 * and locks the base address around the walk. forEachNv12Block visits NV12 pictures in 2 x 2
 * blocks, and callers lock where they write. The fused exposure-and-monochrome pass maps each
 * pixel's luminance to one of 4096 steps and reads precomputed encoded colours, so no pow call
 * runs per pixel.
 */
#include "platform/media/ImageOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <libyuv.h>

#include "platform/media/PixelBuffer.h"
#include "platform/media/YuvColor.h"

namespace media {

namespace {

// Number of linear-light steps the fused pass quantises luminance into; step 4095 is full
// intensity.
constexpr int kLinearSteps = 4096;
// Fractional bits of the fixed-point linear tables, so 1.0 is stored as 65536.
constexpr int kWeightShift = 16;
// Extra fractional bits carried in the exposure scale. The final shift removes these together with
// kWeightShift.
constexpr int kScaleShift = 8;
constexpr double kLumaRed = 0.2126;
constexpr double kLumaGreen = 0.7152;
constexpr double kLumaBlue = 0.0722;

// sRGB decoding of a value in 0..1: a linear segment up to 0.04045 and a 2.4 power curve above it.
double toLinear(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Inverse of toLinear. The clamp comes first, so gains above one saturate at 255 instead of
// leaving the byte range.
uint8_t toSrgb8(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(encoded * 255));
}

struct LinearTables {
    std::array<double, 256> linear{};
    // Linear light of each 8-bit value in units of 1 / 2^16.
    std::array<uint32_t, 256> linear16{};
    // Linear light of each 8-bit value times a luma weight, in units of 1 / 2^16.
    std::array<uint32_t, 256> red{};
    std::array<uint32_t, 256> green{};
    std::array<uint32_t, 256> blue{};

    LinearTables() {
        for (int value = 0; value < 256; ++value) {
            linear[value] = toLinear(value / 255.0);
            // Example: value 255 has linear light 1.0. That gives linear16 65536, red 13933, green
            // 46871 and blue 4732, and the three weights of white sum to exactly 65536.
            double unit = double(1 << kWeightShift);
            linear16[value] = static_cast<uint32_t>(std::lround(linear[value] * unit));
            red[value] = static_cast<uint32_t>(std::lround(linear[value] * kLumaRed * unit));
            green[value] = static_cast<uint32_t>(std::lround(linear[value] * kLumaGreen * unit));
            blue[value] = static_cast<uint32_t>(std::lround(linear[value] * kLumaBlue * unit));
        }
    }
};

const LinearTables& tables() {
    // A function-local static, built on the first call; the language runs this initialisation
    // once, even with concurrent callers.
    static const LinearTables shared;
    return shared;
}

template <class PixelFunction>
void forEachPixel(PixelBuffer& picture, PixelFunction function) {
    // Steps four bytes per pixel, so only BGRA pictures belong here. Each row starts at y times
    // bytesPerRow, which skips any padding.
    picture.lockBaseAddress();
    const size_t width = size_t(picture.width());
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t* pixel = picture.baseAddress() + size_t(y) * picture.bytesPerRow();
        for (size_t x = 0; x < width; ++x, pixel += 4) function(pixel);
    }
    picture.unlockBaseAddress();
}

// An NV12 picture's pixels a 2 x 2 block at a time, the four that share a chroma pair:
// function(lumas, chroma) with pointers into the planes, lumas in reading order.
template <class Picture, class BlockFunction>
void forEachNv12Block(Picture& picture, BlockFunction function) {
    const int width = picture.width();
    // Advances two rows at a time, and chroma row y / 2 serves both of them.
    for (int y = 0; y < picture.height(); y += 2) {
        auto* top = picture.baseAddressOfPlane(0) + size_t(y) * picture.bytesPerRowOfPlane(0);
        auto* bottom = top + picture.bytesPerRowOfPlane(0);
        auto* chroma = picture.baseAddressOfPlane(1) + size_t(y / 2) * picture.bytesPerRowOfPlane(1);
        // The chroma pointer moves one pair (two bytes) per block. chroma[0] is the blue
        // difference and chroma[1] the red difference.
        for (int x = 0; x < width; x += 2, chroma += 2) {
            decltype(top) lumas[4] = {top + x, top + x + 1, bottom + x, bottom + x + 1};
            function(lumas, chroma);
        }
    }
}

}  // namespace

// Sums each channel's 16-bit linear light over all pixels in 64-bit totals, then divides by the
// pixel count. The result stays linear and is not re-encoded to sRGB.
Rgba8 ImageOps::areaAverage(const PixelBuffer& picture) {
    const auto& table = tables();
    uint64_t sums[3] = {0, 0, 0};
    uint64_t alpha = 0;
    auto add = [&](const uint8_t* bgr) {
        sums[0] += table.linear16[bgr[0]];
        sums[1] += table.linear16[bgr[1]];
        sums[2] += table.linear16[bgr[2]];
    };
    const size_t width = size_t(picture.width());
    if (picture.format() == PixelFormat::NV12) {
        forEachNv12Block(picture, [&](const uint8_t* const* lumas, const uint8_t* chroma) {
            for (int pixel = 0; pixel < 4; ++pixel) {
                uint8_t bgr[3];
                // Each of the block's four lumas is combined with the shared chroma pair to give
                // that pixel's colour.
                yuvToBgr(*lumas[pixel], chroma[0], chroma[1], bgr);
                add(bgr);
            }
        });
        // NV12 has no alpha, so every pixel counts as fully opaque.
        alpha = 255 * uint64_t(width) * uint64_t(picture.height());
    } else {
        for (int y = 0; y < picture.height(); ++y) {
            const uint8_t* pixel = picture.baseAddressOfPlane(0) + size_t(y) * picture.bytesPerRow();
            for (size_t x = 0; x < width; ++x, pixel += 4) {
                add(pixel);
                alpha += pixel[3];
            }
        }
    }
    // Example: a 2 x 1 BGRA picture with one white and one black pixel sums 65536 per channel.
    // 65536 / 2 / 65536 = 0.5, which gives 128, the linear middle rather than sRGB's 188.
    const double count = double(width) * picture.height();
    auto linear8 = [count](uint64_t sum) {
        double average = double(sum) / count / double(1 << kWeightShift);
        return static_cast<uint8_t>(std::lround(std::clamp(average, 0.0, 1.0) * 255));
    };
    // The sums are in B, G, R order as the bytes are stored, so they are reordered into red,
    // green, blue here.
    return Rgba8{linear8(sums[2]), linear8(sums[1]), linear8(sums[0]),
                 static_cast<uint8_t>(std::lround(double(alpha) / count))};
}

void ImageOps::exposureAdjust(PixelBuffer& picture, float ev) {
    std::array<uint8_t, 256> adjusted{};
    // ev 1 doubles linear light. Value 128 (about 0.216 linear) becomes about 0.432, which encodes
    // back to about 176.
    const double gain = std::exp2(double(ev));
    // Builds one 256-entry table per call and then does one lookup per channel; alpha is left as
    // it is.
    for (int value = 0; value < 256; ++value) adjusted[value] = toSrgb8(tables().linear[value] * gain);
    forEachPixel(picture, [&](uint8_t* pixel) {
        pixel[0] = adjusted[pixel[0]];
        pixel[1] = adjusted[pixel[1]];
        pixel[2] = adjusted[pixel[2]];
    });
}

// A zero ev is a gain of 2^0 = 1, so this is the fused pass with no change of exposure.
void ImageOps::monochromeTint(PixelBuffer& picture, TintColor tint) { exposureAndMonochrome(picture, 0, tint); }

// Per pixel: the weighted linear luminance from three table reads (fixed point), scaled by the
// exposure gain into an index of 4096 linear steps, then each output channel from a table of
// the tinted, clamped and sRGB-encoded step. An NV12 picture takes the step's luma for each
// pixel and the average of its block's four chroma pairs, as a conversion of the filtered BGRA
// picture would give them.
void ImageOps::exposureAndMonochrome(PixelBuffer& picture, float ev, TintColor tint) {
    const auto& table = tables();
    // The encoded sRGB byte of each step times each channel's tint, in B, G, R order to match the
    // pixel bytes.
    std::array<std::array<uint8_t, kLinearSteps>, 3> encoded{};
    const double tints[3] = {tint.blue, tint.green, tint.red};
    for (int step = 0; step < kLinearSteps; ++step) {
        double light = double(step) / (kLinearSteps - 1);
        for (int channel = 0; channel < 3; ++channel) encoded[channel][step] = toSrgb8(light * tints[channel]);
    }
    // The gain times 4095 times 256. At ev 0 this is 1048320, so white's luma of 65536 times it,
    // rounded and shifted right by 24, lands exactly on step 4095.
    const uint64_t scale =
        static_cast<uint64_t>(std::llround(std::exp2(double(ev)) * (kLinearSteps - 1) * double(1 << kScaleShift)));
    const uint64_t lastStep = kLinearSteps - 1;
    auto stepOf = [&](const uint8_t* bgr) {
        uint64_t luma = uint64_t(table.blue[bgr[0]]) + table.green[bgr[1]] + table.red[bgr[2]];
        uint64_t step = (luma * scale + (uint64_t(1) << (kWeightShift + kScaleShift - 1))) >>
                        (kWeightShift + kScaleShift);
        // Gains above one push bright pixels past the last step. Clamping them to 4095 gives full
        // tinted intensity.
        return std::min(step, lastStep);
    };
    if (picture.format() != PixelFormat::NV12) {
        forEachPixel(picture, [&](uint8_t* pixel) {
            const uint64_t step = stepOf(pixel);
            pixel[0] = encoded[0][step];
            pixel[1] = encoded[1][step];
            pixel[2] = encoded[2][step];
        });
        return;
    }
    // Each step's tinted colour is converted once to luma and two chroma differences, so the NV12
    // path does no per-pixel BGR-to-YUV conversion.
    struct Planar {
        uint8_t luma;
        int16_t blueDifference;
        int16_t redDifference;
    };
    std::vector<Planar> planar(kLinearSteps);
    for (int step = 0; step < kLinearSteps; ++step) {
        const int b = encoded[0][step], g = encoded[1][step], r = encoded[2][step];
        planar[size_t(step)] = {lumaOfBgr(b, g, r), int16_t(blueDifferenceOfBgr(b, g, r)),
                                int16_t(redDifferenceOfBgr(b, g, r))};
    }
    picture.lockBaseAddress();
    forEachNv12Block(picture, [&](uint8_t* const* lumas, uint8_t* chroma) {
        int blueDifference = 0;
        int redDifference = 0;
        for (int pixel = 0; pixel < 4; ++pixel) {
            uint8_t bgr[3];
            yuvToBgr(*lumas[pixel], chroma[0], chroma[1], bgr);
            // Each pixel's original luma is read before it is overwritten. The chroma pair stays
            // untouched until all four pixels have used it.
            const Planar& filtered = planar[stepOf(bgr)];
            *lumas[pixel] = filtered.luma;
            blueDifference += filtered.blueDifference;
            redDifference += filtered.redDifference;
        }
        // Rounded mean of the four differences. For example, 10, 11, 11 and 11 sum to 43, and (43
        // + 2) >> 2 = 11.
        chroma[0] = clampToByte((blueDifference + 2) >> 2);
        chroma[1] = clampToByte((redDifference + 2) >> 2);
    });
    picture.unlockBaseAddress();
}

void ImageOps::fillBlack(PixelBuffer& picture) {
    picture.lockBaseAddress();
    if (picture.format() == PixelFormat::NV12) {
        // Video-range black: luma 16, both chroma samples 128.
        libyuv::SetPlane(picture.baseAddressOfPlane(0), int(picture.bytesPerRowOfPlane(0)), picture.width(),
                         picture.height(), 16);
        // The interleaved chroma plane has width bytes per row (one pair per two pixels) and half
        // as many rows.
        libyuv::SetPlane(picture.baseAddressOfPlane(1), int(picture.bytesPerRowOfPlane(1)), picture.width(),
                         picture.height() / 2, 128);
    } else {
        // As libyuv ARGB, 0xFF000000 is alpha 255 with all three colour channels zero.
        libyuv::ARGBRect(picture.baseAddress(), int(picture.bytesPerRow()), 0, 0, picture.width(), picture.height(),
                         0xFF000000);
    }
    picture.unlockBaseAddress();
}

void ImageOps::mirrorHorizontally(PixelBuffer& picture) {
    picture.lockBaseAddress();
    // Reverses each row as an array of Sample, so the element size decides what moves as one unit.
    // The null pointer argument only selects the type.
    auto reverseRows = [&picture]<class Sample>(size_t plane, Sample*) {
        const int width = picture.widthOfPlane(plane);
        for (int y = 0; y < picture.heightOfPlane(plane); ++y) {
            uint8_t* bytes = picture.baseAddressOfPlane(plane) + size_t(y) * picture.bytesPerRowOfPlane(plane);
            auto* row = reinterpret_cast<Sample*>(bytes);
            std::reverse(row, row + width);
        }
    };
    if (picture.format() == PixelFormat::NV12) {
        reverseRows(0, static_cast<uint8_t*>(nullptr));
        reverseRows(1, static_cast<uint16_t*>(nullptr));  // a chroma pair moves as one
    } else {
        // A BGRA pixel is reversed as one 32-bit word, so its four channels keep their order.
        reverseRows(0, static_cast<uint32_t*>(nullptr));
    }
    picture.unlockBaseAddress();
}

Rgba8 ImageOps::pixelColor(const PixelBuffer& picture, int x, int y) {
    uint8_t bgr[3];
    // Any format other than BGRA and NV12 is read as three planes, with one U and one V sample per
    // 2 x 2 block.
    if (picture.format() != PixelFormat::BGRA) {
        const uint8_t luma = picture.baseAddressOfPlane(0)[size_t(y) * picture.bytesPerRowOfPlane(0) + size_t(x)];
        const size_t chromaRow = size_t(y / 2);
        if (picture.format() == PixelFormat::NV12) {
            // The pair for column x starts at byte (x / 2) * 2, so x = 5 reads bytes 4 and 5.
            const uint8_t* chroma = picture.baseAddressOfPlane(1) + chromaRow * picture.bytesPerRowOfPlane(1) + size_t(x / 2) * 2;
            yuvToBgr(luma, chroma[0], chroma[1], bgr);
        } else {
            yuvToBgr(luma, picture.baseAddressOfPlane(1)[chromaRow * picture.bytesPerRowOfPlane(1) + size_t(x / 2)],
                     picture.baseAddressOfPlane(2)[chromaRow * picture.bytesPerRowOfPlane(2) + size_t(x / 2)], bgr);
        }
        return Rgba8{bgr[2], bgr[1], bgr[0], 255};
    }
    const uint8_t* pixel = picture.baseAddressOfPlane(0) + size_t(y) * picture.bytesPerRow() + size_t(x) * 4;
    return Rgba8{pixel[2], pixel[1], pixel[0], pixel[3]};
}

}  // namespace media
