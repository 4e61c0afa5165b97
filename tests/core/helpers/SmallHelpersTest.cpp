/*
 * Covers three small helpers. The font functions return system fonts of the same weight until
 * faces under the expected names are registered, then return those faces. Gradient is a view that
 * keeps one gradient layer at the bottom of its layer, which follows the view's size however often
 * it is laid out or drawn. QZUXBlockTarget ties the lifetime of a block target to an owner object,
 * so a button fires the block only while that owner exists. The gradient and block-target tests
 * use the helpers fixture for its run loop and application.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "HelpersFixture.h"
#include "core/Gradient.h"
#include "core/Fonts.h"
#include "core/QZUXBlockTarget.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/GradientLayer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ViewController.h"
#include "tests/support/Press.h"

namespace {

TEST(Fonts, ShippedFacesWithSystemFallbacks) {
    // Nothing registered yet: the system font of the same weight stands in.
    EXPECT_EQ(qz_semibold_font(14), ui::Font::system(14, ui::FontWeight::semibold));
    EXPECT_EQ(qz_bold_font(19), ui::Font::system(19, ui::FontWeight::bold));

    // After registration the named faces are returned, with the asked size and weight passed
    // through.
    ui::Font::registerFace("MONT-SEMIBOLD", "DejaVu Sans", ui::FontWeight::semibold);
    ui::Font::registerFace("MONT-BOLD", "DejaVu Sans", ui::FontWeight::bold);
    EXPECT_EQ(qz_semibold_font(14).name, "MONT-SEMIBOLD");
    EXPECT_DOUBLE_EQ(qz_semibold_font(14).size, 14);
    EXPECT_EQ(qz_bold_font(19).name, "MONT-BOLD");
    EXPECT_EQ(qz_bold_font(19).weight, ui::FontWeight::bold);
}

class GradientTest : public HelpersTest {};

TEST_F(GradientTest, OneLayerBelowEverythingThatFollowsTheViewsSize) {
    auto background = std::make_shared<Gradient>(ui::Rect{0, 0, 200, 300});
    auto content = std::make_shared<ui::View>(ui::Rect{10, 10, 20, 20});
    background->addSubview(content);
    const auto& gradient = background->gradientLayer();
    EXPECT_EQ(background->layer().sublayers().front(), gradient);
    // Two colours from top to bottom: start and end points in unit coordinates run down the
    // vertical middle line, from (0.5, 0) to (0.5, 1).
    EXPECT_EQ(gradient->colors(), (std::vector<ui::Color>{ui::Color::rgb255(47, 48, 72), ui::Color::rgb255(24, 24, 36)}));
    EXPECT_EQ(gradient->startPoint(), (ui::Point{0.5, 0}));
    EXPECT_EQ(gradient->endPoint(), (ui::Point{0.5, 1}));

    // Five widths, 200, 210 … 240, each laid out and drawn; the last, 240, is the width the
    // gradient layer must end with.
    for (int draw = 0; draw < 5; ++draw) {
        background->setFrame({0, 0, 200 + 10.0 * draw, 300});
        background->layoutIfNeeded();
        ASSERT_NE(ui::Renderer::render(*background), nullptr);
    }
    // Two sublayers: the gradient and the content view's layer, so no drawing adds another
    // gradient.
    EXPECT_EQ(background->layer().sublayers().size(), 2u) << "the gradient and the one subview, however often drawn";
    EXPECT_EQ(gradient->frame(), (ui::Rect{0, 0, 240, 300}));
}

TEST_F(GradientTest, DrawsFromTheTopColourToTheBottomColour) {
    auto background = std::make_shared<Gradient>(ui::Rect{0, 0, 40, 400});
    auto image = ui::Renderer::render(*background);
    ASSERT_NE(image, nullptr);
    // Samples the middle column of the 40-wide image at the first and last of its 400 rows;
    // tolerance 2 on a 0 to 255 scale.
    auto top = image->pixelAt(20, 0);
    auto bottom = image->pixelAt(20, 399);
    EXPECT_NEAR(top.r * 255, 47, 2);
    EXPECT_NEAR(top.b * 255, 72, 2);
    EXPECT_NEAR(bottom.r * 255, 24, 2);
    EXPECT_NEAR(bottom.b * 255, 36, 2);
}

class BlockTargetTest : public HelpersTest {};

TEST_F(BlockTargetTest, TargetLivesAsLongAsItsOwner) {
    auto screenOwner = std::make_shared<ui::ViewController>();
    auto viewOwner = std::make_shared<ui::View>();
    // The weak_ptr watches the int, so the test can tell when the block's captured copy, the last
    // one, is destroyed.
    auto capturedByBlock = std::make_shared<int>(0);
    std::weak_ptr<int> captured = capturedByBlock;

    std::weak_ptr<QZUXBlockTarget> screenTarget =
        QZUXBlockTarget::targetWithBlock([capturedByBlock] { ++*capturedByBlock; }, *screenOwner);
    std::weak_ptr<QZUXBlockTarget> secondTarget = QZUXBlockTarget::targetWithBlock([] {}, *screenOwner);
    std::weak_ptr<QZUXBlockTarget> viewTarget = QZUXBlockTarget::targetWithBlock([] {}, *viewOwner);
    // From here only the block's captured copy keeps the int alive.
    capturedByBlock.reset();

    // A minute on the loop shows the targets are not released by time passing, only by their
    // owners.
    loop().advance(60);
    ASSERT_FALSE(screenTarget.expired());
    EXPECT_FALSE(secondTarget.expired()) << "an owner keeps every target it was given";
    EXPECT_FALSE(viewTarget.expired());
    screenTarget.lock()->invoke();
    EXPECT_EQ(*captured.lock(), 1) << "the block is the target's own copy";

    // Releasing the owner drops both of its targets, and with the first one its block and the int.
    screenOwner.reset();
    EXPECT_TRUE(screenTarget.expired());
    EXPECT_TRUE(secondTarget.expired());
    EXPECT_TRUE(captured.expired()) << "the block goes with its target";
    EXPECT_FALSE(viewTarget.expired()) << "other owners keep theirs";
    viewOwner.reset();
    EXPECT_TRUE(viewTarget.expired());
}

TEST_F(BlockTargetTest, ButtonRunsTheBlockOnlyWhileTheOwnerLives) {
    auto owner = std::make_shared<ui::ViewController>();
    auto button = std::make_shared<ui::Button>(ui::Rect{0, 0, 100, 44});
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    window->addSubview(button);
    int taps = 0;
    // The shared_ptr returned here is a temporary; after this line only the owner keeps the
    // target.
    QZUXBlockTarget::targetWithBlock([&taps] { ++taps; }, *owner)->addTo(*button);

    EXPECT_TRUE(press(button));
    EXPECT_TRUE(press(button));
    EXPECT_EQ(taps, 2);
    // A touch that starts at the button's centre and is lifted at (300, 600), outside the 100 x 44
    // button.
    ui::TouchSequence finger(window);
    ASSERT_TRUE(finger.begin(ui::centreIn(*window, *button)));
    finger.end({300, 600});
    EXPECT_EQ(taps, 2) << "touch-up-inside only: a finger lifted away from the button does nothing";

    owner.reset();  // the button does not keep the target alive
    press(button);
    EXPECT_EQ(taps, 2);
}

}  // namespace
