// A webcam's raw layouts brought to the capture's BGRA or NV12 picture: the chroma read from the right
// plane, the picture mirrored when asked, and fitted into another shape between black bars.
#include <gtest/gtest.h>

#include <array>

#include <libyuv.h>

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

// A picture in the raw layouts of a webcam, kWide pixels wide: every pixel's luma its own and the
// chroma changing along each row and down the picture, so a pair of pixels or a row taken from
// the wrong place shows; colours a BGRA picture can hold. The 4:2:0 layouts have the even number
// of rows at or below `height`.
struct GradientLayouts {
    static constexpr int kWide = 10;
    std::vector<uint8_t> y, u, v, yuy2, uyvy, u420, v420, uv420, u422, v422;
    std::vector<RawPicture> layouts;

    explicit GradientLayouts(int height) : y(kWide * height), u(y.size()), v(y.size()) {
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < kWide; ++x) {
                y[row * kWide + x] = uint8_t(60 + 9 * x + 3 * row);
                u[row * kWide + x] = uint8_t(108 + 5 * (x / 2) + row);
                v[row * kWide + x] = uint8_t(150 - 4 * (x / 2) - row);
            }
        }
        for (int i = 0; i < kWide * height; i += 2) {
            yuy2.insert(yuy2.end(), {y[i], u[i], y[i + 1], v[i]});
            uyvy.insert(uyvy.end(), {u[i], y[i], v[i], y[i + 1]});
        }
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < kWide; x += 2) {
                u422.push_back(u[row * kWide + x]);
                v422.push_back(v[row * kWide + x]);
                if (row % 2 || row == height - 1) continue;
                u420.push_back(u[row * kWide + x]);
                v420.push_back(v[row * kWide + x]);
                uv420.insert(uv420.end(), {u[row * kWide + x], v[row * kWide + x]});
            }
        }
        const int even = height / 2 * 2;
        layouts = {
            {"YUY2", {yuy2.data()}, {kWide * 2}, kWide, height},
            {"UYVY", {uyvy.data()}, {kWide * 2}, kWide, height},
            {"I420", {y.data(), u420.data(), v420.data()}, {kWide, kWide / 2, kWide / 2}, kWide, even},
            {"NV12", {y.data(), uv420.data()}, {kWide, kWide}, kWide, even},
            {"Y42B", {y.data(), u422.data(), v422.data()}, {kWide, kWide / 2, kWide / 2}, kWide, height},
        };
    }
};

TEST(DevicePictureConverterTest, AMirroredPictureIsTheUnmirroredOneReversedInEveryLayout) {
    const GradientLayouts gradient(19);
    constexpr int kW = GradientLayouts::kWide;
    for (const auto& raw : gradient.layouts) {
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

// The encoder's NV12 straight from the raw layout is the picture the BGRA road gave it: converted
// to BGRA, then to the encoder's 4:2:0 (libyuv's ARGBToNV12 is the same arithmetic as its I420).
// At the camera's size and scaled, mirrored or not, letterboxed where the shapes differ.
TEST(DevicePictureConverterTest, ThePlanarRoadGivesTheBgraRoadsPicture) {
    const GradientLayouts gradient(18);
    struct Case {
        int width, height;
        bool mirrored;
        int tolerance;
    } cases[] = {
        {10, 18, false, 3},
        {10, 18, true, 3},
        {20, 36, false, 8},
        {20, 72, true, 8},  // twice the size between black bars of 18 rows
    };
    for (const auto& raw : gradient.layouts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(raw.format) + " into " + std::to_string(c.width) + " x " +
                         std::to_string(c.height) + (c.mirrored ? ", mirrored" : ""));
            media::DevicePictureConverter converter;
            auto bgra = media::PixelBuffer::create(media::PixelFormat::BGRA, c.width, c.height);
            auto planar = media::PixelBuffer::create(media::PixelFormat::NV12, c.width, c.height);
            ASSERT_TRUE(converter.convert(raw, *bgra, c.mirrored));
            ASSERT_TRUE(converter.convert(raw, *planar, c.mirrored));
            auto expected = media::PixelBuffer::create(media::PixelFormat::NV12, c.width, c.height);
            libyuv::ARGBToNV12(bgra->baseAddress(), int(bgra->bytesPerRow()), expected->baseAddressOfPlane(0),
                               int(expected->bytesPerRowOfPlane(0)), expected->baseAddressOfPlane(1),
                               int(expected->bytesPerRowOfPlane(1)), c.width, c.height);
            for (size_t plane = 0; plane < 2; ++plane) {
                for (int row = 0; row < planar->heightOfPlane(plane); ++row) {
                    const uint8_t* got =
                        planar->baseAddressOfPlane(plane) + row * planar->bytesPerRowOfPlane(plane);
                    const uint8_t* want =
                        expected->baseAddressOfPlane(plane) + row * expected->bytesPerRowOfPlane(plane);
                    for (int byte = 0; byte < c.width; ++byte) {
                        ASSERT_NEAR(got[byte], want[byte], c.tolerance) << "plane " << plane << ", row " << row
                                                                        << ", byte " << byte;
                    }
                }
            }
        }
    }
}

}  // namespace
