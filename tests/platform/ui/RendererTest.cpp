/*
 * Checks the renderer pixel by pixel. A scene of views and layers is rendered and sampled at
 * chosen points, each channel allowed a small tolerance. The same scene is also rendered at scale
 * 2, stretched into a caller's buffer and written to and read back from a PNG. A cairo helper
 * compares the outline that Canvas draws from a kept raster with a plain stroke of the same
 * rounded rectangle.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/ui/Canvas.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Path.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/VisualEffectView.h"

namespace ui {
namespace {

// Maps a 0..1 channel to 0..255, rounding halves away from zero. For example 0.5 gives 127.5,
// which becomes 128, the value the half-opaque plate is checked against.
int byte(double channel) { return static_cast<int>(std::lround(channel * 255)); }

::testing::AssertionResult looksLike(const Image& image, int x, int y, int red, int green, int blue,
                                     int tolerance = 3) {
    Color pixel = image.pixelAt(x, y);
    int got[] = {byte(pixel.r), byte(pixel.g), byte(pixel.b)};
    int want[] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        // Fails on the first channel that is off by more than the tolerance, but the message
        // prints the whole pixel so the other channels can be seen too.
        if (std::abs(got[i] - want[i]) > tolerance) {
            return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << got[0] << "," << got[1]
                                                 << "," << got[2] << " not " << red << "," << green << "," << blue;
        }
    }
    return ::testing::AssertionSuccess();
}

// A small screen: a rounded, bordered red card, a hidden view over a green shape, a
// half-transparent black plate, a red-to-blue gradient strip and a line of text.
std::shared_ptr<View> makeScene() {
    // The root's 120x100 size is the image size that a render at scale 1 is expected to have.
    auto root = std::make_shared<View>(Rect{0, 0, 120, 100});
    root->setBackgroundColor(Color::white());

    // The card spans 10..50 by 10..40. With an 8-point corner radius, pixel (10,10) falls outside
    // the rounded corner. With a 2-point blue border, (10,25) on the left edge is border.
    auto card = std::make_shared<View>(Rect{10, 10, 40, 30});
    card->setBackgroundColor(Color::red());
    card->layer().setCornerRadius(8);
    card->layer().setBorderWidth(2);
    card->layer().setBorderColor(Color::blue());
    root->addSubview(card);

    // The ellipse's box is 62..88 by 12..38, centred on (75,25). It sits under the hidden yellow
    // view at 60..90 by 10..40, so green there shows the hidden view drew nothing.
    auto dot = std::make_shared<ShapeLayer>();
    dot->setPath(Path::ellipse({62, 12, 26, 26}));
    dot->setFillColor(Color::green());
    root->layer().addSublayer(dot);
    auto hidden = std::make_shared<View>(Rect{60, 10, 30, 30});
    hidden->setBackgroundColor(Color::yellow());
    hidden->setHidden(true);
    root->addSubview(hidden);

    // The plate covers (75,60). Black at alpha 0.5 over white gives 0.5 per channel, which is 128.
    auto plate = std::make_shared<View>(Rect{60, 50, 30, 20});
    plate->setBackgroundColor(Color::black());
    plate->setAlpha(0.5);
    root->addSubview(plate);

    // The strip spans 95..115 by 10..90. The test expects y=12 to be redder and y=88 to be bluer.
    auto strip = std::make_shared<GradientLayer>();
    strip->setColors({Color::red(), Color::blue()});
    strip->setFrame({95, 10, 20, 80});
    root->layer().addSublayer(strip);

    // The label's frame is the region that is later scanned for dark text pixels.
    auto label = std::make_shared<Label>(Rect{10, 60, 45, 30});
    label->setText("Hi");
    label->setFont(Font::boldSystem(20));
    root->addSubview(label);
    return root;
}

// Pixels of a 60x60 picture over grey, a rounded outline drawn into it at the scale and place.
std::vector<uint8_t> outlinePicture(double scale, Point at, bool kept) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 60);
    auto* context = cairo_create(surface);
    cairo_set_source_rgb(context, 0.5, 0.5, 0.5);
    cairo_paint(context);
    // Scaling comes before translating, so the offset is in scaled units. At scale 2, the place
    // (3.25,7.5) puts the origin at device pixel (6.5,15), off the pixel grid.
    cairo_scale(context, scale, scale);
    cairo_translate(context, at.x, at.y);
    Canvas canvas(context);
    const Rect rect{0, 0, 20, 14};
    // Drawn twice, so that the second comes from what the first kept.
    for (int time = 0; time < (kept ? 2 : 1); ++time) {
        if (kept) {
            canvas.strokeRoundedRect(rect, 5, Color::white(1, 0.6), 1.5);
        } else {
            canvas.stroke(Path::roundedRect(rect, 5), Color::white(1, 0.6), 1.5);
        }
        // After the first pass, the whole surface is repainted grey under an identity matrix so
        // that every pixel is covered whatever the scale. Only the second, copied outline remains.
        // The save and restore bring the scale and translation back for that second pass.
        if (kept && time == 0) {
            cairo_set_source_rgb(context, 0.5, 0.5, 0.5);
            cairo_save(context);
            cairo_identity_matrix(context);
            cairo_paint(context);
            cairo_restore(context);
        }
    }
    // The context is destroyed and the surface flushed before its memory is read, so all drawing
    // has reached the pixels.
    cairo_destroy(context);
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    // The copy takes stride times 60 bytes, so any row padding is included the same way in both
    // pictures.
    std::vector<uint8_t> pixels(data, data + size_t(cairo_image_surface_get_stride(surface)) * 60);
    cairo_surface_destroy(surface);
    return pixels;
}

// A border copied from its kept raster lands where a stroke lands, whatever the pixel density and
// however the layer sits across pixels.
TEST(RendererTest, AKeptOutlineLooksAsTheStrokeItReplaces) {
    // Integer and fractional scales and offsets. For example 0.73 at (21.3,30.9) puts the origin
    // at device (15.549, 22.557), so the edges fall inside pixels.
    const struct {
        double scale;
        Point at;
    } places[] = {{1, {10, 10}}, {2, {3.25, 7.5}}, {3, {2.7, 1.1}}, {0.73, {21.3, 30.9}}};
    for (const auto& place : places) {
        const auto stroked = outlinePicture(place.scale, place.at, false);
        const auto kept = outlinePicture(place.scale, place.at, true);
        int furthest = 0;
        int touched = 0;
        // Pixels are 4 bytes apart, and only the first three are compared. touched counts channels
        // that differ from the grey 128, so two empty pictures cannot pass.
        for (size_t at = 0; at < stroked.size(); at += 4) {
            for (int channel = 0; channel < 3; ++channel) {
                furthest = std::max(furthest, std::abs(int(stroked[at + channel]) - int(kept[at + channel])));
                touched += stroked[at + channel] != 128;
            }
        }
        EXPECT_GT(touched, 0) << place.scale;
        // No channel may differ by more than 2 out of 255.
        EXPECT_LE(furthest, 2) << "at scale " << place.scale;
    }
}

TEST(RendererTest, DrawsLayersClippingAlphaGradientsAndText) {
    auto scene = makeScene();
    auto image = Renderer::render(*scene);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 120);
    EXPECT_EQ(image->pixelHeight(), 100);

    EXPECT_TRUE(looksLike(*image, 30, 25, 255, 0, 0));     // card
    EXPECT_TRUE(looksLike(*image, 10, 10, 255, 255, 255));  // outside the rounded corner
    EXPECT_TRUE(looksLike(*image, 10, 25, 0, 0, 255));      // border
    EXPECT_TRUE(looksLike(*image, 75, 25, 0, 255, 0));      // the shape under a hidden view
    EXPECT_TRUE(looksLike(*image, 75, 60, 128, 128, 128));  // black at half opacity on white
    Color top = image->pixelAt(105, 12);
    Color bottom = image->pixelAt(105, 88);
    EXPECT_GT(top.r, top.b);
    EXPECT_GT(bottom.b, bottom.r);

    int inked = 0;
    for (int y = 60; y < 90; ++y) {
        // Counts pixels whose red is below 0.3. Only dark text can supply them in the white label
        // area.
        for (int x = 10; x < 55; ++x) inked += image->pixelAt(x, y).r < 0.3;
    }
    EXPECT_GT(inked, 20);  // the text left black pixels in the label
}

TEST(RendererTest, AnEffectViewShowsItsBackdropOnlyWithAnEffect) {
    auto panel = std::make_shared<VisualEffectView>(std::nullopt, Rect{0, 0, 20, 20});
    // With no effect the panel draws nothing, so alpha stays 0.
    EXPECT_EQ(Renderer::render(*panel)->pixelAt(10, 10).a, 0) << "no effect: see-through";
    panel->setEffect(BlurStyle::dark);
    const Color dark = Renderer::render(*panel)->pixelAt(10, 10);
    // The dark style paints about 80 percent opaque and nearly black. The extra-light style paints
    // nearly white.
    EXPECT_NEAR(dark.a, 0.8, 0.01);
    EXPECT_LT(dark.r, 0.15);
    panel->setEffect(BlurStyle::extraLight);
    EXPECT_GT(Renderer::render(*panel)->pixelAt(10, 10).r, 0.9);
}

TEST(RendererTest, ScalesAndStretchesIntoBuffersAndWritesAReadablePNG) {
    auto scene = makeScene();
    // At scale 2 there are 240 pixels across while the size stays 120x100 points. Point (30,25) on
    // the card becomes pixel (60,50).
    auto sharp = Renderer::render(*scene, 2);
    ASSERT_NE(sharp, nullptr);
    EXPECT_EQ(sharp->pixelWidth(), 240);
    EXPECT_EQ(sharp->size(), (Size{120, 100}));
    EXPECT_TRUE(looksLike(*sharp, 60, 50, 255, 0, 0));

    // Rows are 64 pixels wide and filled with 0x55, so bytes the renderer leaves untouched can be
    // detected.
    std::vector<uint8_t> buffer(64 * 50 * 4, 0x55);
    // A 120x100 scene rendered into 60x50 is drawn at half size, with a stride of 256 bytes.
    ASSERT_TRUE(Renderer::renderInto(*scene, buffer.data(), 60, 50, 64 * 4));
    // Point (30,25) halves to (15,12.5), which lies in row 12, so its offset is (12*64+15)*4.
    const uint8_t* card = &buffer[(12 * 64 + 15) * 4];  // (30, 25) at half size
    // The red card reads 0,0,255,255, so red is the third byte and alpha the fourth.
    EXPECT_EQ((std::vector<int>{card[0], card[1], card[2], card[3]}), (std::vector<int>{0, 0, 255, 255}));
    // Column 62 lies past the 60-pixel width but inside the 64-pixel stride, so it keeps its 0x55.
    EXPECT_EQ(buffer[(0 * 64 + 62) * 4], 0x55);  // past the row's width: untouched
    // A stride of 100 bytes is less than 60*4 = 240, so the call is refused.
    EXPECT_FALSE(Renderer::renderInto(*scene, buffer.data(), 60, 50, 100));

    // The process id keeps runs that share the temporary directory from writing the same file.
    std::string path = ::testing::TempDir() + "renderer-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(Renderer::renderToPNG(*scene, path));
    auto read = Image::fromFile(path);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(looksLike(*read, 30, 25, 255, 0, 0));
    EXPECT_TRUE(looksLike(*read, 75, 60, 128, 128, 128));
    std::remove(path.c_str());
}

}  // namespace
}  // namespace ui
