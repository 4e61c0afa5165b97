// A webcam's raw layouts brought to the capture's BGRA picture: the chroma read from the right
// plane, the picture mirrored when asked, and fitted into another shape between black bars.
#include <gtest/gtest.h>

#include <array>

#include "platform/media/devices/DevicePictureConverter.h"
#include "platform/media/PixelBuffer.h"

namespace {

using media::RawPicture;

constexpr int kWidth = 8;
constexpr int kHeight = 4;

// A raw picture white on its left half and dark on its right, tinted blue (U high, V neutral).
struct BlueRawPicture {
    std::vector<uint8_t> y = luma();
    std::vector<uint8_t> u = std::vector<uint8_t>(kWidth * kHeight, 240);
    std::vector<uint8_t> v = std::vector<uint8_t>(kWidth * kHeight, 128);
    std::vector<uint8_t> uv = interleaved();
    std::vector<uint8_t> yuy2 = packed();

    static std::vector<uint8_t> luma() {
        std::vector<uint8_t> plane(kWidth * kHeight);
        for (int i = 0; i < kWidth * kHeight; ++i) plane[i] = i % kWidth < kWidth / 2 ? 200 : 40;
        return plane;
    }
    std::vector<uint8_t> interleaved() const {
        std::vector<uint8_t> plane;
        for (int i = 0; i < kWidth / 2 * kHeight / 2; ++i) plane.insert(plane.end(), {u[i], v[i]});
        return plane;
    }
    std::vector<uint8_t> packed() const {
        std::vector<uint8_t> plane;
        for (int i = 0; i < kWidth * kHeight; i += 2) plane.insert(plane.end(), {y[i], u[0], y[i + 1], v[0]});
        return plane;
    }

    RawPicture as(const char* format) const {
        RawPicture raw{format};
        raw.width = kWidth;
        raw.height = kHeight;
        const std::string_view name(format);
        if (name == "YUY2") {
            raw.planes[0] = yuy2.data();
            raw.strides[0] = kWidth * 2;
        } else if (name == "NV12") {
            raw.planes[0] = y.data();
            raw.planes[1] = uv.data();
            raw.strides[0] = raw.strides[1] = kWidth;
        } else {
            const bool swapped = name == "YV12";
            raw.planes[0] = y.data();
            raw.planes[swapped ? 2 : 1] = u.data();
            raw.planes[swapped ? 1 : 2] = v.data();
            raw.strides[0] = kWidth;
            raw.strides[1] = raw.strides[2] = name == "Y444" ? kWidth : kWidth / 2;
        }
        return raw;
    }
};

// B, G, R, A of a pixel.
std::array<int, 4> pixel(media::PixelBuffer& picture, int x, int y) {
    const uint8_t* at = picture.baseAddress() + y * picture.bytesPerRow() + x * 4;
    return {at[0], at[1], at[2], at[3]};
}

bool bright(const std::array<int, 4>& bgra) { return bgra[1] > 100; }
bool blue(const std::array<int, 4>& bgra) { return bgra[0] > bgra[2] + 30; }

TEST(DevicePictureConverterTest, EveryRawLayoutGivesTheSamePicture) {
    const BlueRawPicture source;
    for (const char* format : {"I420", "YV12", "Y42B", "Y444", "NV12", "YUY2"}) {
        SCOPED_TRACE(format);
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
        media::DevicePictureConverter converter;
        ASSERT_TRUE(converter.convert(source.as(format), *picture, false));
        EXPECT_TRUE(bright(pixel(*picture, 0, 1)));
        EXPECT_FALSE(bright(pixel(*picture, kWidth - 1, 1)));
        EXPECT_TRUE(blue(pixel(*picture, 0, 1))) << "chroma from the wrong plane";
        EXPECT_EQ(pixel(*picture, 0, 1)[3], 255);
    }
}

TEST(DevicePictureConverterTest, APictureIsMirroredAndFittedIntoAnotherShape) {
    const BlueRawPicture source;
    media::DevicePictureConverter converter;
    auto mirrored = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
    ASSERT_TRUE(converter.convert(source.as("I420"), *mirrored, true));
    EXPECT_FALSE(bright(pixel(*mirrored, 0, 1)));
    EXPECT_TRUE(bright(pixel(*mirrored, kWidth - 1, 1)));

    // 2:1 into 1:1 twice the size: the whole picture across, black above and below.
    auto square = media::PixelBuffer::create(media::PixelFormat::BGRA, 16, 16);
    ASSERT_TRUE(converter.convert(source.as("NV12"), *square, false));
    for (int y : {0, 3, 12, 15}) EXPECT_EQ(pixel(*square, 8, y), (std::array<int, 4>{0, 0, 0, 255})) << "row " << y;
    EXPECT_TRUE(bright(pixel(*square, 1, 8)));
    EXPECT_FALSE(bright(pixel(*square, 14, 8)));

    EXPECT_FALSE(converter.convert(source.as("v210"), *square, false));
}

TEST(DevicePictureConverterTest, ATallMirroredPictureKeepsEachRowsColour) {
    // I420, 8 x 40: blue above, red below, so each row's chroma must come from its own row.
    constexpr int kTall = 40;
    std::vector<uint8_t> y(kWidth * kTall, 120), u(kWidth / 2 * kTall / 2), v(kWidth / 2 * kTall / 2);
    for (size_t i = 0; i < u.size(); ++i) {
        const bool top = i < u.size() / 2;
        u[i] = top ? 240 : 90;
        v[i] = top ? 90 : 240;
    }
    RawPicture raw{"I420", {y.data(), u.data(), v.data()}, {kWidth, kWidth / 2, kWidth / 2}, kWidth, kTall};
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kTall);
    media::DevicePictureConverter converter;
    ASSERT_TRUE(converter.convert(raw, *picture, true));
    for (int row = 0; row < kTall; ++row) EXPECT_EQ(blue(pixel(*picture, 3, row)), row < kTall / 2) << "row " << row;
}

TEST(DevicePictureConverterTest, AMirroredPictureIsTheUnmirroredOneReversedInEveryLayout) {
    // 10 x 19: every pixel's luma its own and the chroma changing along each row and down the
    // picture, so a pair of pixels or a row taken from the wrong place shows.
    constexpr int kW = 10;
    constexpr int kH = 19;
    std::vector<uint8_t> y(kW * kH), u(kW * kH), v(kW * kH);
    for (int row = 0; row < kH; ++row) {
        for (int x = 0; x < kW; ++x) {
            y[row * kW + x] = uint8_t(20 + 19 * x + 3 * row);
            u[row * kW + x] = uint8_t(60 + 12 * (x / 2) + 4 * row);
            v[row * kW + x] = uint8_t(200 - 10 * (x / 2) - 3 * row);
        }
    }
    const auto packed = [&](bool lumaFirst) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kW * kH; i += 2) {
            if (lumaFirst) bytes.insert(bytes.end(), {y[i], u[i], y[i + 1], v[i]});
            else bytes.insert(bytes.end(), {u[i], y[i], v[i], y[i + 1]});
        }
        return bytes;
    };
    const std::vector<uint8_t> yuy2 = packed(true), uyvy = packed(false);
    std::vector<uint8_t> u420, v420, uv420, u422, v422;
    for (int row = 0; row < kH; ++row) {
        for (int x = 0; x < kW; x += 2) {
            u422.push_back(u[row * kW + x]);
            v422.push_back(v[row * kW + x]);
            if (row % 2 || row == kH - 1) continue;
            u420.push_back(u[row * kW + x]);
            v420.push_back(v[row * kW + x]);
            uv420.insert(uv420.end(), {u[row * kW + x], v[row * kW + x]});
        }
    }
    const std::vector<RawPicture> layouts{
        {"YUY2", {yuy2.data()}, {kW * 2}, kW, kH},
        {"UYVY", {uyvy.data()}, {kW * 2}, kW, kH},
        {"I420", {y.data(), u420.data(), v420.data()}, {kW, kW / 2, kW / 2}, kW, kH - 1},
        {"NV12", {y.data(), uv420.data()}, {kW, kW}, kW, kH - 1},
        {"Y42B", {y.data(), u422.data(), v422.data()}, {kW, kW / 2, kW / 2}, kW, kH},
    };
    for (const auto& raw : layouts) {
        SCOPED_TRACE(std::string(raw.format));
        auto plain = media::PixelBuffer::create(media::PixelFormat::BGRA, kW, raw.height);
        auto mirrored = media::PixelBuffer::create(media::PixelFormat::BGRA, kW, raw.height);
        media::DevicePictureConverter converter;
        ASSERT_TRUE(converter.convert(raw, *plain, false));
        ASSERT_TRUE(converter.convert(raw, *mirrored, true));
        for (int row = 0; row < raw.height; ++row) {
            for (int x = 0; x < kW; ++x) {
                ASSERT_EQ(pixel(*mirrored, x, row), pixel(*plain, kW - 1 - x, row)) << "pixel " << x << ", row " << row;
            }
        }
    }
}

}  // namespace
