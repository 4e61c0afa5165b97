// A window draws only what changed: a change in one view marks its region, drawing the region
// paints only its pixels (counted, not timed), and the picture that results is the one a full
// drawing makes. A picture that comes on a player's thread marks its view through the main loop.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DisplayRequest.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

constexpr int kWidth = 200;  // the 100x80 point window at two pixels a point
constexpr int kHeight = 160;

class RegionDrawingTest : public ManualClockTest {
protected:
    RegionDrawingTest() : pixels_(size_t(kWidth) * kHeight * 4, 0x55) {
        window_ = std::make_shared<Window>(Rect{0, 0, 100, 80});
        red_ = addView({10, 10, 30, 20}, Color::red());
        blue_ = addView({50, 40, 40, 30}, Color::blue());
        label_ = std::make_shared<Label>(Rect{10, 50, 40, 20});
        label_->setText("one");
        window_->addSubview(label_);
        // A see-through view in the corner whose child hangs over the red one: drawing red's
        // region must draw the child, though its parent lies outside the region.
        auto veil = addView({0, 0, 8, 8}, Color::white());
        veil->setAlpha(0.5);
        auto hanging = std::make_shared<View>(Rect{15, 12, 10, 6});
        hanging->setBackgroundColor(Color::white());
        veil->addSubview(hanging);
        window_->makeKeyAndVisible();
    }

    std::shared_ptr<View> addView(const Rect& frame, const Color& color) {
        auto view = std::make_shared<View>(frame);
        view->setBackgroundColor(color);
        window_->addSubview(view);
        return view;
    }

    // Draws what the window marked; the pixels painted.
    long drawMarked() {
        long area = 0;
        const auto painted = Renderer::renderRegion(*window_, pixels_.data(), kWidth, kHeight, kWidth * 4, {2, {}},
                                                    window_->takeNeedsDisplay());
        for (const auto& rect : painted) area += long(rect.width) * rect.height;
        return area;
    }

    std::vector<uint8_t> drawnWhole() const {
        std::vector<uint8_t> whole(pixels_.size());
        Renderer::renderInto(*window_, whole.data(), kWidth, kHeight, kWidth * 4);
        return whole;
    }

    // Pixels outside the box (pixels) that differ between the two pictures.
    static int changedOutside(const std::vector<uint8_t>& one, const std::vector<uint8_t>& other, PixelRect box) {
        int changed = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) continue;
                const size_t at = (size_t(y) * kWidth + x) * 4;
                // The fourth byte is unused in the window's pixels.
                for (int channel = 0; channel < 3; ++channel) changed += one[at + channel] != other[at + channel];
            }
        }
        return changed;
    }

    std::vector<uint8_t> pixels_;
    std::shared_ptr<Window> window_;
    std::shared_ptr<View> red_;
    std::shared_ptr<View> blue_;
    std::shared_ptr<Label> label_;
};

TEST_F(RegionDrawingTest, AChangeInOneViewRedrawsOnlyItsRegion) {
    EXPECT_EQ(drawMarked(), kWidth * kHeight) << "a new window draws whole";
    EXPECT_EQ(drawMarked(), 0) << "nothing changed";

    const struct {
        std::string change;
        std::function<void()> make;
        PixelRect region;
    } changes[] = {
        {"colour", [&] { red_->setBackgroundColor(Color::green()); }, {20, 20, 60, 40}},
        {"the same colour", [&] { red_->setBackgroundColor(Color::green()); }, {}},
        {"move, old and new places", [&] { red_->setFrame({20, 10, 30, 20}); }, {20, 20, 80, 40}},
        {"hidden", [&] { blue_->setHidden(true); }, {100, 80, 80, 60}},
        {"text", [&] { label_->setText("two"); }, {20, 100, 80, 40}},
        {"the same text", [&] { label_->setText("two"); }, {}},
        {"the same text, attributed", [&] { label_->setAttributedText(AttributedString("two")); }, {}},
        {"the same text in a new colour", [&] { label_->setAttributedText(AttributedString("two", std::nullopt, Color::red())); }, {20, 100, 80, 40}},
        {"corner and border of its layer", [&] {
             label_->layer().setBorderWidth(2);
             label_->layer().setCornerRadius(4);
         }, {20, 100, 80, 40}},
    };
    for (const auto& change : changes) {
        const auto before = pixels_;
        change.make();
        EXPECT_EQ(drawMarked(), long(change.region.width) * change.region.height) << change.change;
        EXPECT_EQ(changedOutside(before, pixels_, change.region), 0) << change.change;
        EXPECT_EQ(changedOutside(drawnWhole(), pixels_, {}), 0) << change.change << ": not what a full drawing shows";
    }
}

TEST_F(RegionDrawingTest, ASubviewAddedOrRemovedMarksWhatItCovers) {
    drawMarked();
    auto badge = std::make_shared<View>(Rect{60, 5, 10, 10});
    badge->setBackgroundColor(Color::white());
    auto dot = std::make_shared<View>(Rect{10, 10, 10, 10});  // hangs out of the badge
    dot->setBackgroundColor(Color::red());
    badge->addSubview(dot);
    window_->addSubview(badge);
    EXPECT_EQ(drawMarked(), 40 * 40);
    badge->removeFromSuperview();
    EXPECT_EQ(drawMarked(), 40 * 40);
    EXPECT_EQ(changedOutside(drawnWhole(), pixels_, {}), 0);
}

// A view that notes each time it is drawn.
class NotingView : public View {
public:
    explicit NotingView(const Rect& frame, int& draws) : View(frame), draws_(draws) { setBackgroundColor(Color::green()); }
    void draw(Canvas&) const override { ++draws_; }

private:
    int& draws_;
};

// What an opaque view covers wholly in the region drawn is not drawn at all (a picture under the
// top bar costs the picture alone); what could show through it, at its corners, through its
// see-through colour, its opacity or a slant, still is, and the pixels are a full drawing's.
TEST_F(RegionDrawingTest, WhatAnOpaqueViewCoversInTheRegionIsNotDrawn) {
    const struct {
        std::string cover;
        std::function<void(View&)> make;
        bool beneathDrawn;
    } covers[] = {
        {"opaque", [](View&) {}, false},
        {"turned a quarter", [](View& cover) { cover.setTransform(AffineTransform::rotation(M_PI / 2)); }, false},
        {"see-through colour", [](View& cover) { cover.setBackgroundColor(Color::blue().withAlpha(0.5)); }, true},
        {"round corners", [](View& cover) { cover.layer().setCornerRadius(30); }, true},
        {"less than opaque", [](View& cover) { cover.setAlpha(0.9); }, true},
        {"slanted", [](View& cover) { cover.setTransform(AffineTransform::rotation(0.3)); }, true},
        {"smaller than the region", [](View& cover) { cover.setFrame({30, 30, 10, 10}); }, true},
    };
    for (const auto& cover : covers) {
        int beneathDraws = 0;
        int aboveDraws = 0;
        auto beneath = std::make_shared<NotingView>(Rect{20, 20, 40, 30}, beneathDraws);
        window_->addSubview(beneath);
        auto top = addView({15, 15, 50, 40}, Color::blue());
        cover.make(*top);
        auto above = std::make_shared<NotingView>(Rect{25, 25, 10, 10}, aboveDraws);
        window_->addSubview(above);
        drawMarked();
        beneathDraws = aboveDraws = 0;

        const auto painted = Renderer::renderRegion(*window_, pixels_.data(), kWidth, kHeight, kWidth * 4, {2, {}},
                                                    {{25, 25, 20, 15}});
        EXPECT_EQ(painted, (std::vector<PixelRect>{{50, 50, 40, 30}})) << cover.cover;
        EXPECT_EQ(beneathDraws, cover.beneathDrawn ? 1 : 0) << cover.cover;
        EXPECT_EQ(aboveDraws, 1) << cover.cover << ": a view above the cover";
        EXPECT_EQ(changedOutside(drawnWhole(), pixels_, {}), 0) << cover.cover << ": not what a full drawing shows";
        beneath->removeFromSuperview();
        top->removeFromSuperview();
        above->removeFromSuperview();
    }
}

// A picture put on a player's surface marks the view that shows it once the main loop runs, a
// burst of pictures asks for one pass, and a view gone leaves the surface harmless.
TEST_F(RegionDrawingTest, APictureOnAPlayersSurfaceMarksItsViewThroughTheMainLoop) {
    drawMarked();
    auto surface = std::make_shared<media::VideoSurface>();
    auto request = std::make_unique<DisplayRequest>(blue_->layer());
    surface->setChangeObserver(request->requester());
    for (int picture = 0; picture < 5; ++picture) surface->put(media::PixelBuffer::create(media::PixelFormat::BGRA, 4, 4));
    EXPECT_FALSE(window_->needsDisplay()) << "marked off the main loop";
    loop().runUntilIdle();
    EXPECT_EQ(window_->takeNeedsDisplay(), (std::vector<Rect>{{50, 40, 40, 30}}));

    surface->clear();
    loop().runUntilIdle();
    EXPECT_TRUE(window_->needsDisplay()) << "a picture taken away shows too";
    window_->takeNeedsDisplay();

    request.reset();
    surface->put(media::PixelBuffer::create(media::PixelFormat::BGRA, 4, 4));
    loop().runUntilIdle();
    EXPECT_FALSE(window_->needsDisplay());

    // A view that knows where its picture changed marks only that part.
    DisplayRequest part(blue_->layer(), [] { return Rect{5, 10, 20, 15}; });
    part.request();
    loop().runUntilIdle();
    EXPECT_EQ(window_->takeNeedsDisplay(), (std::vector<Rect>{{55, 50, 20, 15}}));
}

// A picture drawn into its view's rectangle straight into the window's pixels, upright or turned
// a quarter either way (a landscape picture across a portrait screen), and cut by the region
// being drawn, lands where cairo puts it: left half red, right half blue.
class PictureView : public View {
public:
    using View::View;
    void draw(Canvas& canvas) const override {
        std::vector<uint8_t> rows(40 * 20 * 4, 0);
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 40; ++x) {
                uint8_t* pixel = &rows[(size_t(y) * 40 + x) * 4];
                pixel[x < 20 ? 2 : 0] = 255;  // BGRA: red on the left, blue on the right
                pixel[3] = 255;
            }
        }
        canvas.drawPixels(rows.data(), 40, 20, 40 * 4, bounds());
    }
};

TEST_F(RegionDrawingTest, APictureLandsWhereCairoPutsItUprightOrTurned) {
    const struct {
        std::string turn;
        double radians;
    } turns[] = {{"upright", 0}, {"clockwise", M_PI / 2}, {"anticlockwise", -M_PI / 2}};
    for (const auto& turn : turns) {
        auto picture = std::make_shared<PictureView>(Rect{0, 0, 40, 20});
        picture->setCenter({50, 40});
        picture->setTransform(AffineTransform::rotation(turn.radians));
        window_->addSubview(picture);
        drawMarked();
        // Again through a region that cuts the picture.
        red_->setFrame({45, 30, 10, 20});
        red_->setBackgroundColor(Color::clear());
        drawMarked();
        const auto cairo = drawnWhole();
        int differing = 0;
        for (size_t at = 0; at < pixels_.size(); at += 4) {
            for (int channel = 0; channel < 3; ++channel) differing += std::abs(pixels_[at + channel] - cairo[at + channel]) > 64;
        }
        // Only the edges between the halves and around the picture may round apart.
        EXPECT_LT(differing, 2 * 2 * (40 + 20) * 2) << turn.turn;
        // The picture's left half: at the top when turned clockwise, at the bottom anticlockwise.
        const int x = turn.radians == 0 ? 90 : 100;
        const int y = turn.radians == 0 ? 80 : (turn.radians > 0 ? 70 : 90);
        const uint8_t* pixel = &pixels_[(size_t(y) * kWidth + x) * 4];
        EXPECT_GT(pixel[2], 240) << turn.turn << ": not red";
        EXPECT_LT(pixel[0], 15) << turn.turn;
        picture->removeFromSuperview();
        red_->setFrame({10, 10, 30, 20});
    }
}

// A picture turned a quarter at its own size lands pixel for pixel where the turn puts it, at
// sizes that are not multiples of four, whole and cut by a clip.
TEST(PictureTurnTest, EachPixelLandsWhereTheQuarterTurnPutsIt) {
    constexpr int kWide = 7, kHigh = 5, kSide = 20;
    std::vector<uint32_t> picture(kWide * kHigh);
    for (int at = 0; at < kWide * kHigh; ++at) picture[at] = 0xff000000u | uint32_t(at + 1) * 0x030507u;
    const struct {
        std::string turn;
        double radians;
        PixelRect clip;
    } cases[] = {{"clockwise", M_PI / 2, {0, 0, kSide, kSide}},
                 {"anticlockwise", -M_PI / 2, {0, 0, kSide, kSide}},
                 {"clockwise, cut", M_PI / 2, {9, 8, 3, 4}},
                 {"anticlockwise, cut", -M_PI / 2, {10, 9, 3, 5}}};
    for (const auto& turn : cases) {
        std::vector<uint32_t> pixels(kSide * kSide, 0);
        auto* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                            CAIRO_FORMAT_RGB24, kSide, kSide, kSide * 4);
        auto* context = cairo_create(surface);
        cairo_rectangle(context, turn.clip.x, turn.clip.y, turn.clip.width, turn.clip.height);
        cairo_clip(context);
        cairo_translate(context, 10.5, 10.5);
        cairo_rotate(context, turn.radians);
        Canvas(context).drawPixels(reinterpret_cast<const uint8_t*>(picture.data()), kWide, kHigh, kWide * 4,
                                   {-kWide / 2.0, -kHigh / 2.0, kWide, kHigh});
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        // The turned picture is 5 wide and 7 high, from pixel 8,7.
        std::vector<uint32_t> expected(kSide * kSide, 0);
        for (int y = 0; y < kHigh; ++y) {
            for (int x = 0; x < kWide; ++x) {
                const bool clockwise = turn.radians > 0;
                const int toX = 8 + (clockwise ? kHigh - 1 - y : y);
                const int toY = 7 + (clockwise ? x : kWide - 1 - x);
                const auto& clip = turn.clip;
                if (toX < clip.x || toX >= clip.x + clip.width || toY < clip.y || toY >= clip.y + clip.height) continue;
                expected[toY * kSide + toX] = picture[y * kWide + x];
            }
        }
        for (auto& pixel : pixels) pixel |= pixel ? 0xff000000u : 0;
        EXPECT_EQ(pixels, expected) << turn.turn;
    }
}

}  // namespace
}  // namespace ui
