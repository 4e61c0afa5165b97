/*
 * Builds an 80 by 80 square of one colour, as BGRA red or NV12 video-range white, and checks what
 * a VideoView draws of it. A view with no frame yet is black; once renderFrame has handed it a
 * frame, the next render fits the square into the 200 by 100 view with black bars at both sides,
 * and framesRendered counts that one frame.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/PixelBuffer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/VideoView.h"

namespace {

// Each row is reached through bytesPerRow rather than the 80-pixel width, so any padding at the
// end of a row is left alone.
std::shared_ptr<media::PixelBuffer> square(media::PixelFormat format) {
    auto buffer = media::PixelBuffer::create(format, 80, 80);
    if (format == media::PixelFormat::BGRA) {
        for (int row = 0; row < 80; ++row) {
            uint8_t* pixel = buffer->baseAddress() + row * buffer->bytesPerRow();
            for (int x = 0; x < 80; ++x, pixel += 4) {
                // BGRA keeps each pixel's bytes in the order blue, green, red, alpha, so a pure
                // red pixel is 0, 0, 255, 255.
                pixel[0] = 0;    // blue
                pixel[1] = 0;    // green
                pixel[2] = 255;  // red
                pixel[3] = 255;
            }
        }
        return buffer;
    }
    // Video-range white.
    for (int row = 0; row < 80; ++row) std::memset(buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0), 235, 80);
    // NV12's second plane is half the height: 40 rows, each of 80 bytes of interleaved chroma
    // pairs for 2 by 2 pixel blocks. 128 is the zero point of both chroma channels, so the picture
    // comes out without tint.
    for (int row = 0; row < 40; ++row) std::memset(buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1), 128, 80);
    return buffer;
}

}  // namespace

TEST(VideoViewTest, DrawsItsLastFrameAspectFitBetweenBlackBars) {
    struct Case {
        media::PixelFormat format;
        ui::Color colour;
    } cases[] = {{media::PixelFormat::BGRA, ui::Color::red()}, {media::PixelFormat::NV12, ui::Color::white()}};
    for (const auto& c : cases) {
        auto view = ui::VideoView::create();
        view->setFrame({0, 0, 200, 100});
        auto empty = ui::Renderer::render(*view);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->pixelAt(100, 50), ui::Color::black()) << "black until a frame arrives";

        // The two zeros are passed as they stand; only the pixel buffer matters to what is drawn.
        view->renderFrame(std::make_shared<media::VideoFrame>(square(c.format), 0, 0));
        auto picture = ui::Renderer::render(*view);
        ASSERT_TRUE(picture);
        // A square picture in a 2:1 view: 100 points wide, centred, bars of 50 on either side.
        for (int x : {55, 100, 145}) {
            const auto pixel = picture->pixelAt(x, 50);
            EXPECT_NEAR(pixel.r, c.colour.r, 0.02) << x;
            EXPECT_NEAR(pixel.g, c.colour.g, 0.02) << x;
            EXPECT_NEAR(pixel.b, c.colour.b, 0.02) << x;
        }
        EXPECT_EQ(picture->pixelAt(20, 50), ui::Color::black());
        EXPECT_EQ(picture->pixelAt(180, 50), ui::Color::black());
        EXPECT_EQ(view->framesRendered(), 1u);
    }
}
