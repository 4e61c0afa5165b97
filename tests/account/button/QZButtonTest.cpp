/*
 * Tests QZButton, whose corner radius, background colour and text colour are taken by setters but
 * applied to the view and its layer only during layout. makeButton builds a 160x60 button, calls
 * awakeFromNib and lays it out once, so every test starts from an applied look. The tests then
 * check which values show before and after the next layout, that the title text is the
 * normal-state title, how a long title wraps, and that one layout pass leaves no further layout
 * pending.
 */
#include <gtest/gtest.h>

#include "account/QZButton.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "tests/support/ManualClockTest.h"

namespace {

class QZButtonTest : public ManualClockTest {
protected:
    // The colours are set before awakeFromNib and the first layout, so the returned button already
    // shows them.
    std::shared_ptr<QZButton> makeButton(double cornerRadius) {
        auto button = std::make_shared<QZButton>(ui::Rect{0, 0, 160, 60});
        button->setCornerRadius(cornerRadius);
        button->setBackColor(kGreen);
        button->setTxtColor(kGrey);
        button->awakeFromNib();
        button->layoutIfNeeded();
        return button;
    }

    const ui::Color kGreen = ui::Color::rgb255(58, 201, 97);
    const ui::Color kGrey = ui::Color::rgb255(139, 147, 167);
};

TEST_F(QZButtonTest, LayoutAppliesCornersClippingAndColours) {
    struct Case {
        double cornerRadius;
        bool clips;
    };
    // A radius of 0 leaves clipping off; any positive radius, even 0.5, turns masksToBounds on.
    for (const Case& c : {Case{0, false}, Case{12, true}, Case{0.5, true}}) {
        SCOPED_TRACE(c.cornerRadius);
        auto button = makeButton(c.cornerRadius);
        EXPECT_EQ(button->layer().cornerRadius(), c.cornerRadius);
        EXPECT_EQ(button->layer().masksToBounds(), c.clips);
        EXPECT_EQ(button->backgroundColor(), kGreen);
        EXPECT_EQ(button->tintColor(), kGrey);
        EXPECT_EQ(button->titleColor(ui::ControlState::normal), kGrey);
    }
}

TEST_F(QZButtonTest, ALookChangeShowsOnTheNextLayoutOnly) {
    auto button = makeButton(12);
    // Right after a layout these setters change nothing visible: green, grey and clipping stay
    // until the next layoutIfNeeded.
    button->setBackColor(ui::Color::red());
    button->setTxtColor(ui::Color::black());
    button->setCornerRadius(0);
    EXPECT_EQ(button->backgroundColor(), kGreen);
    EXPECT_EQ(button->titleColor(ui::ControlState::normal), kGrey);
    EXPECT_TRUE(button->layer().masksToBounds());

    // The one pass applies all three changes at once, including turning clipping off for the new
    // radius 0.
    button->layoutIfNeeded();
    EXPECT_EQ(button->backgroundColor(), ui::Color::red());
    EXPECT_EQ(button->tintColor(), ui::Color::black());
    EXPECT_EQ(button->titleColor(ui::ControlState::normal), ui::Color::black());
    EXPECT_FALSE(button->layer().masksToBounds());
}

TEST_F(QZButtonTest, TitleTextIsTheNormalStateTitle) {
    auto button = makeButton(12);
    // The layout pass after setting the text is what the three title checks read from.
    button->setTitleText("Start");
    button->layoutIfNeeded();
    EXPECT_EQ(button->titleText(), "Start");
    EXPECT_EQ(button->title(ui::ControlState::normal), "Start");
    EXPECT_EQ(button->titleLabel()->text(), "Start");
}

TEST_F(QZButtonTest, ALongTitleWrapsToThreeLinesWithoutAnEllipsis) {
    auto button = makeButton(12);
    // A title far longer than fits on one line of a 160-wide button.
    button->setTitleText("Start streaming from this phone to every monitor that is watching it right now");
    button->layoutIfNeeded();

    const auto& label = *button->titleLabel();
    EXPECT_EQ(label.numberOfLines(), 3);
    // Clipping as the break mode is why no line may end in an ellipsis, which the loop below
    // checks in every drawn fragment.
    EXPECT_EQ(label.lineBreakMode(), ui::LineBreakMode::clipping);
    EXPECT_EQ(label.textAlignment(), ui::TextAlignment::center);
    EXPECT_TRUE(label.adjustsFontSizeToFitWidth());
    // With font shrinking on and three lines allowed, the label stays within the button's width.
    EXPECT_LE(label.frame().width(), button->bounds().width());

    const auto drawn = label.drawnLayout();
    // The text must wrap, more than one line, yet never beyond the three allowed.
    EXPECT_GT(drawn.lines.size(), 1u);
    EXPECT_LE(drawn.lines.size(), 3u);
    for (const auto& line : drawn.lines) {
        for (const auto& fragment : line.fragments) EXPECT_EQ(fragment.text.find("\u2026"), std::string::npos);
    }
}

}  // namespace

namespace {

// In a window the loop lays out whatever asks for it; a button whose layout asked again each time
// would never let the loop go idle.
TEST_F(QZButtonTest, OneLayoutPassLeavesNothingToLayOut) {
    // A pass after an explicit setNeedsLayout must leave nothing pending; then, after a colour
    // change, two passes in a row still leave nothing pending and the new colour applied.
    auto button = makeButton(12);
    button->setNeedsLayout();
    button->layoutIfNeeded();
    EXPECT_FALSE(button->needsLayout());
    button->setTxtColor(kGreen);
    button->layoutIfNeeded();
    button->layoutIfNeeded();
    EXPECT_FALSE(button->needsLayout());
    EXPECT_EQ(button->titleColor(ui::ControlState::normal), kGreen);
}

}  // namespace
