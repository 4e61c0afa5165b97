/*
 * Builds BGRA and NV12 pictures whose left half is red and right half white. It converts each into
 * caller-owned I420 planes with I420Converter and samples one pixel well inside each half. The
 * cases cover the same size, downscaling and upscaling. A target of zero size must be refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/media/I420Converter.h"
#include "platform/media/PixelBuffer.h"

namespace {

using media::PixelBuffer;
using media::PixelFormat;

struct Yuv {
    int y, u, v;
};

// Left half one colour, right half another, as BGRA or NV12.
std::shared_ptr<PixelBuffer> halves(PixelFormat format, int width, int height, const uint8_t left[4], Yuv leftYuv,
                                    const uint8_t right[4], Yuv rightYuv) {
    auto picture = PixelBuffer::create(format, width, height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // The seam falls at width / 2. Every width used here is even and its half is even too
            // (64 gives 32), so no 2x2 chroma block straddles the two colours.
            const bool isLeft = column < width / 2;
            if (format == PixelFormat::BGRA) {
                // BGRA keeps 4 bytes per pixel, and rows are reached through the plane's stride
                // rather than 4 * width, because rows may be padded.
                std::copy_n(isLeft ? left : right, 4, picture->baseAddressOfPlane(0) + row * picture->bytesPerRowOfPlane(0) + 4 * column);
            } else {
                const Yuv& yuv = isLeft ? leftYuv : rightYuv;
                picture->baseAddressOfPlane(0)[row * picture->bytesPerRowOfPlane(0) + column] = uint8_t(yuv.y);
                // NV12's second plane holds one interleaved U,V pair per 2x2 block. The four
                // pixels of a block all write the same pair: pixel (5, 3) lands in row 1, at byte
                // offset 2 * 2 = 4.
                uint8_t* chroma = picture->baseAddressOfPlane(1) + (row / 2) * picture->bytesPerRowOfPlane(1) + (column / 2) * 2;
                chroma[0] = uint8_t(yuv.u);
                chroma[1] = uint8_t(yuv.v);
            }
        }
    }
    return picture;
}

// Owns the destination planes, with Y at full size and U and V at half width and half height, and
// hands their pointers and strides to the converter.
struct Target {
    std::vector<uint8_t> y, u, v;
    media::I420Planes planes;
    // v is sized from u.size(), which works only because u is declared, and so initialised, before
    // v. planes comes last, so the data() pointers it takes already exist.
    Target(int width, int height)
        : y(size_t(width) * height), u(size_t(width / 2) * (height / 2)), v(u.size()),
          planes{width, height, y.data(), u.data(), v.data(), width, width / 2, width / 2} {}
    // Reads back one pixel's Y together with the U and V of its 2x2 block. At (5, 3) in a 64-wide
    // target, chroma is 1 * 32 + 2 = 34.
    Yuv at(int column, int row) const {
        const size_t chroma = size_t(row / 2) * (planes.width / 2) + column / 2;
        return {y[size_t(row) * planes.width + column], u[chroma], v[chroma]};
    }
};

// A tolerance of 2 per channel absorbs rounding in the colour matrix and blending from scaling.
void expectNear(Yuv actual, Yuv expected, const std::string& where) {
    EXPECT_LE(std::abs(actual.y - expected.y), 2) << where << " Y " << actual.y;
    EXPECT_LE(std::abs(actual.u - expected.u), 2) << where << " U " << actual.u;
    EXPECT_LE(std::abs(actual.v - expected.v), 2) << where << " V " << actual.v;
}

// Red beside white, in BT.601 video range: red is Y 82, U 90, V 240; white Y 235, U and V 128.
TEST(I420ConverterTest, ConvertsBgraAndNv12AtTheirSizeAndScaled) {
    const uint8_t red[4] = {0, 0, 255, 255};
    const uint8_t white[4] = {255, 255, 255, 255};
    const Yuv redYuv{82, 90, 240};
    const Yuv whiteYuv{235, 128, 128};
    struct Case {
        PixelFormat format;
        int fromWidth, fromHeight, toWidth, toHeight;
    };
    // The cases are the same size for both formats, BGRA halved, NV12 scaled by the non-integer
    // 128/48, and BGRA doubled.
    const Case cases[] = {
        {PixelFormat::BGRA, 64, 48, 64, 48},
        {PixelFormat::NV12, 64, 48, 64, 48},
        {PixelFormat::BGRA, 64, 48, 32, 24},
        {PixelFormat::NV12, 128, 96, 48, 36},
        {PixelFormat::BGRA, 32, 24, 64, 48},
    };
    media::I420Converter converter;
    for (const auto& c : cases) {
        const std::string name = std::string(c.format == PixelFormat::BGRA ? "BGRA " : "NV12 ") +
                                 std::to_string(c.fromWidth) + " -> " + std::to_string(c.toWidth);
        auto picture = halves(c.format, c.fromWidth, c.fromHeight, red, redYuv, white, whiteYuv);
        Target target(c.toWidth, c.toHeight);
        ASSERT_TRUE(converter.convert(*picture, target.planes)) << name;
        // Samples taken 2 pixels in from opposite corners stay clear of the seam, where scaling
        // mixes red and white.
        expectNear(target.at(2, 2), redYuv, name + ", top left");
        expectNear(target.at(c.toWidth - 3, c.toHeight - 3), whiteYuv, name + ", bottom right");
    }
}

TEST(I420ConverterTest, RefusesATargetWithoutSize) {
    auto picture = PixelBuffer::create(PixelFormat::BGRA, 16, 16);
    media::I420Converter converter;
    // A 0x0 target has empty vectors, so its plane pointers may be null, and convert must return
    // false without writing.
    Target target(0, 0);
    EXPECT_FALSE(converter.convert(*picture, target.planes));
}

}  // namespace
