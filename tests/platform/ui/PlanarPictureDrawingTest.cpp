// A decoded NV12 picture drawn on its planes (scaled to the pixels it covers, converted only then)
// looks like the same picture converted whole to BGRA and scaled: upright and turned a quarter
// either way, whole and cut by a clip that starts on an odd pixel.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/media/VideoFrame.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Renderer.h"

namespace ui {
namespace {

constexpr int kWide = 60, kHigh = 32, kSide = 48;

// Luma rising 3 a column and 2 a row, so that a pixel out of place shows; one reddish chroma all
// over, so that crossed chroma planes show too.
std::shared_ptr<media::PixelBuffer> rampPicture() {
    auto picture = media::PixelBuffer::create(media::PixelFormat::NV12, kWide, kHigh);
    for (int y = 0; y < kHigh; ++y) {
        uint8_t* luma = picture->baseAddressOfPlane(0) + size_t(y) * picture->bytesPerRowOfPlane(0);
        for (int x = 0; x < kWide; ++x) luma[x] = uint8_t(16 + 3 * x + 2 * y);
    }
    for (int y = 0; y < kHigh / 2; ++y) {
        uint8_t* chroma = picture->baseAddressOfPlane(1) + size_t(y) * picture->bytesPerRowOfPlane(1);
        for (int x = 0; x < kWide / 2; ++x) {
            chroma[2 * x] = 100;
            chroma[2 * x + 1] = 170;
        }
    }
    return picture;
}

struct Drawing {
    double radians;
    PixelRect clip;
};

// The picture at half its size, centred on the surface and turned; the surface's pixels.
template <typename Draw>
std::vector<uint32_t> drawn(const Drawing& drawing, Draw draw) {
    std::vector<uint32_t> pixels(kSide * kSide, 0);
    auto* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                        CAIRO_FORMAT_RGB24, kSide, kSide, kSide * 4);
    auto* context = cairo_create(surface);
    cairo_rectangle(context, drawing.clip.x, drawing.clip.y, drawing.clip.width, drawing.clip.height);
    cairo_clip(context);
    cairo_translate(context, kSide / 2, kSide / 2);
    cairo_rotate(context, drawing.radians);
    Canvas canvas(context);
    draw(canvas, Rect{-kWide / 4.0, -kHigh / 4.0, kWide / 2.0, kHigh / 2.0});
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return pixels;
}

TEST(PlanarPictureDrawingTest, ThePlanesScaledThenConvertedMatchTheWholePictureConvertedThenScaled) {
    const auto picture = rampPicture();
    const auto bgra = media::copyBgraPixels(*picture);
    const PixelRect whole{0, 0, kSide, kSide};
    const PixelRect oddCut{18, 19, 11, 9};
    const struct {
        std::string name;
        Drawing drawing;
    } cases[] = {{"upright", {0, whole}},
                 {"clockwise", {M_PI / 2, whole}},
                 {"anticlockwise", {-M_PI / 2, whole}},
                 {"upright, cut", {0, oddCut}},
                 {"clockwise, cut", {M_PI / 2, oddCut}},
                 {"anticlockwise, cut", {-M_PI / 2, oddCut}}};
    for (const auto& one : cases) {
        const auto planar = drawn(one.drawing, [&](Canvas& canvas, const Rect& rect) { canvas.drawPicture(*picture, rect); });
        const auto converted = drawn(one.drawing, [&](Canvas& canvas, const Rect& rect) {
            canvas.drawPixels(bgra.data(), kWide, kHigh, kWide * 4, rect);
        });
        int painted = 0;
        int worst = 0;
        for (size_t at = 0; at < planar.size(); ++at) {
            painted += (converted[at] & 0xffffff) != 0;
            for (int shift = 0; shift < 24; shift += 8) {
                worst = std::max(worst, std::abs(int(planar[at] >> shift & 0xff) - int(converted[at] >> shift & 0xff)));
            }
        }
        EXPECT_EQ(painted, one.drawing.clip == whole ? (kWide / 2) * (kHigh / 2) : oddCut.width * oddCut.height)
            << one.name;
        EXPECT_LE(worst, 3) << one.name;
    }
}

}  // namespace
}  // namespace ui
