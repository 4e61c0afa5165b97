#include "platform/media/ImageOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/media/PixelBuffer.h"

namespace media {

namespace {

constexpr int kLinearSteps = 4096;
constexpr int kWeightShift = 16;
constexpr int kScaleShift = 8;
constexpr double kLumaRed = 0.2126;
constexpr double kLumaGreen = 0.7152;
constexpr double kLumaBlue = 0.0722;

double toLinear(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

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
            double unit = double(1 << kWeightShift);
            linear16[value] = static_cast<uint32_t>(std::lround(linear[value] * unit));
            red[value] = static_cast<uint32_t>(std::lround(linear[value] * kLumaRed * unit));
            green[value] = static_cast<uint32_t>(std::lround(linear[value] * kLumaGreen * unit));
            blue[value] = static_cast<uint32_t>(std::lround(linear[value] * kLumaBlue * unit));
        }
    }
};

const LinearTables& tables() {
    static const LinearTables shared;
    return shared;
}

template <class PixelFunction>
void forEachPixel(PixelBuffer& picture, PixelFunction function) {
    picture.lockBaseAddress();
    const size_t width = size_t(picture.width());
    for (int y = 0; y < picture.height(); ++y) {
        uint8_t* pixel = picture.baseAddress() + size_t(y) * picture.bytesPerRow();
        for (size_t x = 0; x < width; ++x, pixel += 4) function(pixel);
    }
    picture.unlockBaseAddress();
}

}  // namespace

Rgba8 ImageOps::areaAverage(const PixelBuffer& picture) {
    const auto& table = tables();
    uint64_t sums[3] = {0, 0, 0};
    uint64_t alpha = 0;
    const size_t width = size_t(picture.width());
    for (int y = 0; y < picture.height(); ++y) {
        const uint8_t* pixel = picture.baseAddressOfPlane(0) + size_t(y) * picture.bytesPerRow();
        for (size_t x = 0; x < width; ++x, pixel += 4) {
            sums[0] += table.linear16[pixel[0]];
            sums[1] += table.linear16[pixel[1]];
            sums[2] += table.linear16[pixel[2]];
            alpha += pixel[3];
        }
    }
    const double count = double(width) * picture.height();
    auto linear8 = [count](uint64_t sum) {
        double average = double(sum) / count / double(1 << kWeightShift);
        return static_cast<uint8_t>(std::lround(std::clamp(average, 0.0, 1.0) * 255));
    };
    return Rgba8{linear8(sums[2]), linear8(sums[1]), linear8(sums[0]),
                 static_cast<uint8_t>(std::lround(double(alpha) / count))};
}

void ImageOps::exposureAdjust(PixelBuffer& picture, float ev) {
    std::array<uint8_t, 256> adjusted{};
    const double gain = std::exp2(double(ev));
    for (int value = 0; value < 256; ++value) adjusted[value] = toSrgb8(tables().linear[value] * gain);
    forEachPixel(picture, [&](uint8_t* pixel) {
        pixel[0] = adjusted[pixel[0]];
        pixel[1] = adjusted[pixel[1]];
        pixel[2] = adjusted[pixel[2]];
    });
}

void ImageOps::monochromeTint(PixelBuffer& picture, TintColor tint) { exposureAndMonochrome(picture, 0, tint); }

// Per pixel: the weighted linear luminance from three table reads (fixed point), scaled by the
// exposure gain into an index of 4096 linear steps, then each output channel from a table of
// the tinted, clamped and sRGB-encoded step.
void ImageOps::exposureAndMonochrome(PixelBuffer& picture, float ev, TintColor tint) {
    const auto& table = tables();
    std::array<std::array<uint8_t, kLinearSteps>, 3> encoded{};
    const double tints[3] = {tint.blue, tint.green, tint.red};
    for (int step = 0; step < kLinearSteps; ++step) {
        double light = double(step) / (kLinearSteps - 1);
        for (int channel = 0; channel < 3; ++channel) encoded[channel][step] = toSrgb8(light * tints[channel]);
    }
    const uint64_t scale =
        static_cast<uint64_t>(std::llround(std::exp2(double(ev)) * (kLinearSteps - 1) * double(1 << kScaleShift)));
    const uint64_t lastStep = kLinearSteps - 1;
    forEachPixel(picture, [&](uint8_t* pixel) {
        uint64_t luma = uint64_t(table.blue[pixel[0]]) + table.green[pixel[1]] + table.red[pixel[2]];
        uint64_t step = (luma * scale + (uint64_t(1) << (kWeightShift + kScaleShift - 1))) >>
                        (kWeightShift + kScaleShift);
        step = std::min(step, lastStep);
        pixel[0] = encoded[0][step];
        pixel[1] = encoded[1][step];
        pixel[2] = encoded[2][step];
    });
}

void ImageOps::mirrorHorizontally(PixelBuffer& picture) {
    picture.lockBaseAddress();
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(picture.baseAddress() + size_t(y) * picture.bytesPerRow());
        std::reverse(row, row + width);
    }
    picture.unlockBaseAddress();
}

}  // namespace media
