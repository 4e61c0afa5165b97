/*
 * Checks QZToast::show, which adds a rounded plate holding one label as the newest subview of the
 * given view. The plate sits 96 points below the view's top inset, or below 20 when there is no
 * inset, fades in over 0.2 s, stays for 1.8 s or the given duration, fades out over 0.3 s and is
 * then removed. lastToast and textOf find that plate and its label, relying on the toast being the
 * last subview and the label being its first.
 */
#include <gtest/gtest.h>

#include "HelpersFixture.h"
#include "core/Fonts.h"
#include "core/QZToast.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

class ToastTest : public HelpersTest {
protected:
    std::shared_ptr<ui::View> lastToast(const ui::View& view) {
        // Null when the view has no subviews; otherwise the last subview, which is where show puts
        // a new toast.
        return view.subviews().empty() ? nullptr : view.subviews().back();
    }
    static std::shared_ptr<ui::Label> textOf(const ui::View& toast) {
        // dynamic_pointer_cast gives null if the first subview is not a label, which the callers'
        // ASSERTs catch.
        return toast.subviews().empty() ? nullptr : std::dynamic_pointer_cast<ui::Label>(toast.subviews().front());
    }
};

TEST_F(ToastTest, PlateWrapsTheTextAndSitsBelowTheTopInset) {
    auto detached = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 568});
    struct Case {
        const char* name;
        std::shared_ptr<ui::View> view;
        double top;
    } cases[] = {
        {"under a notch", screenView(), kNotch + 96},
        {"no inset: at least 20", detached, 20 + 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QZToast::show("Saved", c.view);
        auto toast = lastToast(*c.view);
        auto label = textOf(*toast);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Saved");
        EXPECT_EQ(label->font(), qz_semibold_font(14));
        EXPECT_TRUE(sameColor(label->textColor(), ui::Color::white()));
        EXPECT_EQ(label->textAlignment(), ui::TextAlignment::center);
        EXPECT_EQ(label->numberOfLines(), 4);
        // The label is inset 18 points at the sides and 10 at the top, so the plate is 36 wider
        // and 20 taller than the label.
        EXPECT_EQ(label->frame().origin, (ui::Point{18, 10}));
        EXPECT_GT(label->frame().height(), 0);

        auto plate = toast->frame();
        EXPECT_DOUBLE_EQ(plate.width(), label->frame().width() + 36);
        EXPECT_DOUBLE_EQ(plate.height(), label->frame().height() + 20);
        EXPECT_DOUBLE_EQ(plate.midX(), c.view->bounds().midX());
        EXPECT_DOUBLE_EQ(plate.y(), c.top);
        // Half the height as corner radius gives a pill shape for any text length.
        EXPECT_DOUBLE_EQ(toast->layer().cornerRadius(), plate.height() / 2);
        EXPECT_DOUBLE_EQ(toast->layer().zPosition(), 9000);
        EXPECT_FALSE(toast->isUserInteractionEnabled());
        EXPECT_TRUE(sameColor(toast->backgroundColor(), ui::Color::rgb255(36, 38, 51, 0.94)));
    }
}

TEST_F(ToastTest, LongTextWrapsWithin80PointsOfTheEdgesOnFourLinesAtMost) {
    // Five copies of this sentence are far more than four lines at the toast's width.
    std::string sentence = "The camera did not answer in time, so the command was not applied. ";
    QZToast::show(sentence + sentence + sentence + sentence + sentence, screenView());
    auto toast = lastToast(*screenView());
    auto label = textOf(*toast);
    ASSERT_NE(label, nullptr);
    double oneLine = label->font().lineHeight();
    // The label is at most 390 - 80 = 310 wide, and more than 270, so a long text fills nearly all
    // of it.
    EXPECT_LE(label->frame().width(), 390 - 80);
    EXPECT_GT(label->frame().width(), 390 - 80 - 40) << "a long text uses the width it has";
    EXPECT_GT(label->frame().height(), 3 * oneLine);
    // More than three lines, at most four lines plus 4 points of slack, and never above 120.
    EXPECT_LE(label->frame().height(), std::min(4 * oneLine + 4, 120.0));
    // Centred on the 390-wide screen: 390 / 2 = 195.
    EXPECT_DOUBLE_EQ(toast->frame().midX(), 195);
}

TEST_F(ToastTest, FadesInStaysFadesOutAndLeaves) {
    QZToast::show("Screenshot saved to Photos", screenView());
    auto toast = lastToast(*screenView());
    EXPECT_DOUBLE_EQ(toast->alpha(), 1);
    EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, 0.2);

    // 0.2 s fade-in plus 1.8 s shown is 2.0 s; at 1.99 s the toast is still fully opaque.
    loop().advance(0.2 + 1.8 - 0.01);
    EXPECT_DOUBLE_EQ(toast->alpha(), 1) << "still fully shown just before its time is up";
    // At 2.0 s alpha is set to 0 in a 0.3 s animation; the view stays attached until 2.3 s.
    loop().advance(0.01);
    EXPECT_DOUBLE_EQ(toast->alpha(), 0);
    EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, 0.3);
    EXPECT_EQ(toast->superview(), screenView());
    loop().advance(0.3);
    EXPECT_EQ(toast->superview(), nullptr);
}

TEST_F(ToastTest, TakesItsOwnDuration) {
    QZToast::show("Voice message sent", screenView(), 4);
    auto toast = lastToast(*screenView());
    // With 4 s: 0.2 + 3.9 = 4.1 s is still shown, and 4.1 + 0.4 = 4.5 s (0.2 + 4 + 0.3) is gone.
    loop().advance(0.2 + 3.9);
    EXPECT_DOUBLE_EQ(toast->alpha(), 1);
    loop().advance(0.1 + 0.3);
    EXPECT_EQ(toast->superview(), nullptr);
}

TEST_F(ToastTest, NeedsAViewAndAText) {
    size_t before = screenView()->subviews().size();
    // An empty text and a null view are both ignored; no subview is added.
    QZToast::show("", screenView());
    QZToast::show("No screen", nullptr);
    EXPECT_EQ(screenView()->subviews().size(), before);
}

TEST_F(ToastTest, ToastsDoNotReplaceEachOther) {
    QZToast::show("HD on", screenView());
    auto first = lastToast(*screenView());
    loop().advance(1);
    QZToast::show("Night mode off", screenView());
    auto second = lastToast(*screenView());
    EXPECT_NE(first, second);
    EXPECT_EQ(first->superview(), screenView());
    EXPECT_DOUBLE_EQ(first->alpha(), 1);

    // Now 2.5 s: the first, due out at 2.3 s, is gone; the second is 1.5 s in, before its 2.0 s
    // fade-out starts.
    loop().advance(1.5);  // the first is over, the second is not
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->superview(), screenView());
    EXPECT_DOUBLE_EQ(second->alpha(), 1);
}

}  // namespace
