// The camera's pictures in NV12, the encoder's own layout: each step that works on the planes
// gives the picture the BGRA road gave, once that was converted for the encoder (libyuv's
// ARGBToNV12, the arithmetic of the encoder's BGRA to I420).
#include <gtest/gtest.h>

#include <libyuv.h>

#include <cstdlib>
#include <string>

#include "platform/media/BgraFrameConverter.h"
#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticVideoSource.h"

namespace {

using media::PixelBuffer;
using media::PixelFormat;

std::shared_ptr<PixelBuffer> toNv12(const PixelBuffer& bgra) {
    auto planar = PixelBuffer::create(PixelFormat::NV12, bgra.width(), bgra.height());
    libyuv::ARGBToNV12(bgra.baseAddressOfPlane(0), int(bgra.bytesPerRow()), planar->baseAddressOfPlane(0),
                       int(planar->bytesPerRowOfPlane(0)), planar->baseAddressOfPlane(1),
                       int(planar->bytesPerRowOfPlane(1)), bgra.width(), bgra.height());
    return planar;
}

// The largest difference of two pictures of one layout, byte by byte over every plane.
int largestDifference(const PixelBuffer& actual, const PixelBuffer& expected) {
    int largest = 0;
    for (size_t plane = 0; plane < actual.planeCount(); ++plane) {
        const int rowBytes = actual.format() == PixelFormat::NV12 ? actual.width() : actual.width() * 4;
        for (int row = 0; row < actual.heightOfPlane(plane); ++row) {
            const uint8_t* a = actual.baseAddressOfPlane(plane) + row * actual.bytesPerRowOfPlane(plane);
            const uint8_t* e = expected.baseAddressOfPlane(plane) + row * expected.bytesPerRowOfPlane(plane);
            for (int byte = 0; byte < rowBytes; ++byte) largest = std::max(largest, std::abs(a[byte] - e[byte]));
        }
    }
    return largest;
}

// A dim scene as night mode films it: grey ramps across, and bands of muted colour down the middle
// rows, every 2 x 2 block of one colour so that no chroma is shared across an edge.
std::shared_ptr<PixelBuffer> nightScene(int width, int height) {
    auto picture = PixelBuffer::create(PixelFormat::BGRA, width, height);
    const uint8_t colours[][3] = {{40, 60, 90}, {90, 50, 30}, {30, 80, 40}, {70, 70, 70}};
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture->baseAddress() + y * picture->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const int block = x / 2 * 2;
            const bool coloured = y >= height / 4 && y < 3 * height / 4;
            for (int channel = 0; channel < 3; ++channel) {
                row[4 * x + channel] = coloured ? colours[(block / 8) % 4][channel] : uint8_t(8 + block * 3 % 200);
            }
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

TEST(PlanarPictureTest, NightFiltersOnThePlanesGiveTheBgraRoadsPicture) {
    for (const float ev : {0.0f, 1.0f, 2.5f}) {
        SCOPED_TRACE("exposure " + std::to_string(ev));
        auto bgra = nightScene(64, 32);
        auto planar = toNv12(*bgra);
        const media::TintColor tint{0.62f, 1.0f, 0.66f};
        media::ImageOps::exposureAndMonochrome(*bgra, ev, tint);
        media::ImageOps::exposureAndMonochrome(*planar, ev, tint);
        EXPECT_LE(largestDifference(*planar, *toNv12(*bgra)), 4);
    }
}

TEST(PlanarPictureTest, TheAreaAverageAndAPixelsColourReadFromThePlanes) {
    auto bgra = nightScene(64, 32);
    auto planar = toNv12(*bgra);
    const media::Rgba8 expected = media::ImageOps::areaAverage(*bgra);
    const media::Rgba8 average = media::ImageOps::areaAverage(*planar);
    EXPECT_NEAR(average.red, expected.red, 1);
    EXPECT_NEAR(average.green, expected.green, 1);
    EXPECT_NEAR(average.blue, expected.blue, 1);
    EXPECT_EQ(average.alpha, 255);

    for (const auto& [x, y] : {std::pair{0, 0}, {17, 9}, {40, 16}, {63, 31}}) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        const media::Rgba8 want = media::ImageOps::pixelColor(*bgra, x, y);
        const media::Rgba8 got = media::ImageOps::pixelColor(*planar, x, y);
        EXPECT_NEAR(got.red, want.red, 3);
        EXPECT_NEAR(got.green, want.green, 3);
        EXPECT_NEAR(got.blue, want.blue, 3);
    }
}

TEST(PlanarPictureTest, AMirroredPictureMovesEachChromaPairWhole) {
    auto bgra = nightScene(64, 32);
    auto planar = toNv12(*bgra);
    media::ImageOps::mirrorHorizontally(*bgra);
    media::ImageOps::mirrorHorizontally(*planar);
    EXPECT_EQ(largestDifference(*planar, *toNv12(*bgra)), 0);
}

// The synthetic camera's NV12 picture, with its moving square and its stamp, mirrored or not.
TEST(PlanarPictureTest, TheSyntheticCamerasPlanarPictureIsItsBgraPictureConverted) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "as filmed");
        media::SyntheticVideoSource camera(media::SyntheticVideoSource::Look::back);
        camera.setMovingObject(true);
        camera.setStampsCaptureTime(true);
        camera.setBrightness(0.8);
        const media::PictureRequest request{7, 12.345678, mirrored};
        auto bgra = PixelBuffer::create(PixelFormat::BGRA, 640, 360);
        auto planar = PixelBuffer::create(PixelFormat::NV12, 640, 360);
        camera.drawPicture(*bgra, request);
        camera.drawPicture(*planar, request);
        EXPECT_EQ(largestDifference(*planar, *toNv12(*bgra)), 0);
        EXPECT_EQ(media::SyntheticVideoSource::readCaptureTimeStamp(*planar), 12.345678);
        EXPECT_EQ(media::SyntheticVideoSource::lookOf(*planar), media::SyntheticVideoSource::Look::back);
    }
}

// The preview's picture: scaled on the planes to the size it is shown at, then converted, against
// the whole picture converted and then scaled.
TEST(PlanarPictureTest, ThePreviewScalesThePlanesBeforeConverting) {
    // Smooth, as a camera's picture is at the scale of a few pixels: colours that change across
    // and down.
    auto bgra = PixelBuffer::create(PixelFormat::BGRA, 128, 64);
    for (int y = 0; y < 64; ++y) {
        uint8_t* row = bgra->baseAddress() + y * bgra->bytesPerRow();
        for (int x = 0; x < 128; ++x) {
            row[4 * x] = uint8_t(40 + x);
            row[4 * x + 1] = uint8_t(200 - 2 * y);
            row[4 * x + 2] = uint8_t(60 + x / 2 + y);
            row[4 * x + 3] = 255;
        }
    }
    auto planar = toNv12(*bgra);
    struct Case {
        int width, height, tolerance;
    } cases[] = {{128, 64, 0}, {64, 32, 6}, {50, 25, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto whole = PixelBuffer::create(PixelFormat::BGRA, 128, 64);
        libyuv::NV12ToARGB(planar->baseAddressOfPlane(0), int(planar->bytesPerRowOfPlane(0)),
                           planar->baseAddressOfPlane(1), int(planar->bytesPerRowOfPlane(1)), whole->baseAddress(),
                           int(whole->bytesPerRow()), 128, 64);
        auto expected = PixelBuffer::create(PixelFormat::BGRA, c.width, c.height);
        libyuv::ARGBScale(whole->baseAddress(), int(whole->bytesPerRow()), 128, 64, expected->baseAddress(),
                          int(expected->bytesPerRow()), c.width, c.height, libyuv::kFilterBilinear);
        media::BgraFrameConverter converter;
        auto shown = converter.convert(*planar, c.width, c.height);
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->width(), c.width);
        EXPECT_LE(largestDifference(*shown, *expected), c.tolerance);
    }
    media::BgraFrameConverter converter;
    EXPECT_FALSE(converter.convert(*planar, 0, 10));
}

}  // namespace
