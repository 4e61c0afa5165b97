// A decoded picture handed to a player's surface: a camera's 4:2:0 stays planar (NV12) and shows
// the colours the whole-picture BGRA conversion gives; other layouts and odd sizes still come as
// BGRA.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/media/BgraFrameConverter.h"
#include "platform/media/DecodedPictureConverter.h"
#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"

namespace media {
namespace {

// av_frame_free takes the pointer's address and frees the frame and its buffers, so a Frame owns
// both.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Luma rising along the row, chroma planes of different levels down the picture.
Frame decodedFrame(AVPixelFormat format, int width, int height) {
    // Alignment 0 lets libavutil choose it, so rows are reached through linesize, which may be
    // wider than width.
    Frame frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int y = 0; y < height; ++y) {
        // Luma is 20 + 3x: at x = 63 that is 209, still within a byte.
        for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(20 + 3 * x);
    }
    // Chroma planes are half size rounded up: 35 rows give 18 chroma rows.
    for (int y = 0; y < (height + 1) / 2; ++y) {
        for (int x = 0; x < (width + 1) / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(90 + 4 * y);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(180 - 4 * y);
        }
    }
    return frame;
}

TEST(DecodedPictureTest, AFourTwoZeroPictureStaysPlanarWithTheColoursOfItsBgraConversion) {
    const struct {
        std::string name;
        AVPixelFormat format;
        int width, height;
        PixelFormat handedOver;
    } cases[] = {{"video range, even size", AV_PIX_FMT_YUV420P, 64, 36, PixelFormat::NV12},
                 {"video range, odd size", AV_PIX_FMT_YUV420P, 63, 35, PixelFormat::BGRA},
                 {"full range", AV_PIX_FMT_YUVJ420P, 64, 36, PixelFormat::BGRA}};
    for (const auto& one : cases) {
        const auto frame = decodedFrame(one.format, one.width, one.height);
        DecodedPictureConverter converter;
        const auto picture = converter.convert(*frame);
        ASSERT_NE(picture, nullptr) << one.name;
        EXPECT_EQ(picture->format(), one.handedOver) << one.name;
        ASSERT_EQ(picture->width(), one.width) << one.name;
        ASSERT_EQ(picture->height(), one.height) << one.name;
        BgraFrameConverter bgra;
        // The whole-picture BGRA conversion of the same frame is the reference each case is
        // measured against.
        const auto whole = bgra.convert(*frame);
        ASSERT_NE(whole, nullptr) << one.name;
        int worst = 0;
        for (int y = 0; y < one.height; ++y) {
            for (int x = 0; x < one.width; ++x) {
                // pixelColor reads either layout as a colour, so NV12 and BGRA pictures compare
                // directly.
                const Rgba8 shown = ImageOps::pixelColor(*picture, x, y);
                const Rgba8 expected = ImageOps::pixelColor(*whole, x, y);
                worst = std::max({worst, std::abs(shown.red - expected.red), std::abs(shown.green - expected.green),
                                  std::abs(shown.blue - expected.blue)});
            }
        }
        // The largest difference in any channel of any pixel may be at most 2.
        EXPECT_LE(worst, 2) << one.name;
    }
}

}  // namespace
}  // namespace media
