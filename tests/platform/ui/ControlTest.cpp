/*
 * Tests Button as a control: the touch events a finger produces, highlight, hit-testing,
 * reachability and state-based appearance. SetUp places one 48 by 48 button in a 400 by 800 window
 * and records the name of each of four touch events in events, so every test compares one ordered
 * list. The press, tapCentre, whyUnreachable and reachesCentre helpers drive the button or report
 * why a finger cannot reach it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace ui {
namespace {

using Strings = std::vector<std::string>;

class ControlTest : public ManualClockTest {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 400, 800});
        button = std::make_shared<Button>(Rect{100, 100, 48, 48});
        window->addSubview(button);
        // Each event gets its own recording action, so the journal shows which events fired and in
        // what order.
        for (auto [event, name] : {std::pair{ControlEvent::touchDown, "down"},
                                   std::pair{ControlEvent::touchUpInside, "upInside"},
                                   std::pair{ControlEvent::touchUpOutside, "upOutside"},
                                   std::pair{ControlEvent::touchCancel, "cancel"}}) {
            std::string label = name;
            button->addAction(event, [this, label] { events.push_back(label); });
        }
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Button> button;
    Strings events;
};

TEST_F(ControlTest, ATapIsTouchDownThenTouchUpInside) {
    // press returns true for the tap, and the highlight is gone once the finger lifts.
    EXPECT_TRUE(press(*button));
    EXPECT_EQ(events, (Strings{"down", "upInside"}));
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ControlTest, ADisabledButtonFiresNothingAndSwallowsTheTouch) {
    // A button covering the whole window is inserted at index 0, below the button under test, so
    // it would catch the touch if the disabled button let it through.
    auto behind = std::make_shared<Button>(Rect{0, 0, 400, 800});
    bool behindFired = false;
    behind->addAction(ControlEvent::touchUpInside, [&] { behindFired = true; });
    window->insertSubview(behind, 0);
    button->setEnabled(false);

    // press reports false on a disabled button, yet a real finger at (120, 120) is still taken by
    // it, so neither button fires.
    EXPECT_FALSE(press(*button));
    TouchSequence finger(window);
    EXPECT_TRUE(finger.begin({120, 120}));
    finger.end({120, 120});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(behindFired);
}

TEST_F(ControlTest, WhereTheFingerIsLiftedDecidesInsideOrOutside) {
    TouchSequence inside(window);
    inside.begin({110, 110});
    EXPECT_TRUE(button->isHighlighted());
    inside.end({120, 120});

    TouchSequence outside(window);
    outside.begin({110, 110});
    // Moving to (300, 300) leaves the button's 100 to 148 square, which removes the highlight and
    // turns the lift into upOutside.
    outside.move({300, 300});
    EXPECT_FALSE(button->isHighlighted());
    outside.end({300, 300});

    TouchSequence cancelled(window);
    cancelled.begin({110, 110});
    cancelled.cancel();
    EXPECT_EQ(events, (Strings{"down", "upInside", "down", "upOutside", "down", "cancel"}));
}

TEST_F(ControlTest, TouchesOnTheButtonsLabelReachTheButton) {
    button->setTitle("Reconnect");
    button->layoutIfNeeded();
    auto labelCentre = button->titleLabel()->convertPoint(button->titleLabel()->bounds().center(), window.get());
    // The title label sits inside the button, but hit-testing returns the button, so the label
    // never takes the touch.
    EXPECT_EQ(window->hitTest(labelCentre), button);
}

// A tap at the centre goes through hit-testing: a control a finger cannot land on is not pressed,
// and the reason says why.
TEST_F(ControlTest, ATapAtTheCentreReachesOnlyAControlAFingerCanLandOn) {
    EXPECT_EQ(whyUnreachable(*window, *button), "");
    EXPECT_TRUE(tapCentre(window, *button));
    EXPECT_EQ(events, (Strings{"down", "upInside"}));

    auto cover = std::make_shared<View>(Rect{90, 90, 100, 100});
    const struct {
        const char* why;
        std::function<void()> hide, show;
    } unreachable[] = {
        {"hidden", [&] { button->setHidden(true); }, [&] { button->setHidden(false); }},
        {"hidden", [&] { button->setAlpha(0); }, [&] { button->setAlpha(1); }},
        {"of zero size", [&] { button->setFrame({100, 100, 0, 0}); }, [&] { button->setFrame({100, 100, 48, 48}); }},
        {"its centre lies off the screen", [&] { button->setFrame({500, 100, 48, 48}); },
         [&] { button->setFrame({100, 100, 48, 48}); }},
        {"inside a hidden ui::Window", [&] { window->setHidden(true); }, [&] { window->setHidden(false); }},
        {"covered by a ui::View", [&] { window->addSubview(cover); }, [&] { cover->removeFromSuperview(); }},
    };
    // Each case hides the button one way, checks that all three helpers refuse it with the listed
    // reason, and then restores it so the next case starts reachable.
    for (const auto& c : unreachable) {
        SCOPED_TRACE(c.why);
        c.hide();
        EXPECT_EQ(whyUnreachable(*window, *button), c.why);
        EXPECT_FALSE(reachesCentre(*window, *button));
        EXPECT_FALSE(tapCentre(window, *button));
        c.show();
    }
    auto otherWindow = std::make_shared<Window>(Rect{0, 0, 400, 800});
    EXPECT_EQ(whyUnreachable(*otherWindow, *button), "not on this screen");
    EXPECT_FALSE(tapCentre(otherWindow, *button));
    // None of the refused taps added events, so only the first tap's two events remain.
    EXPECT_EQ(events, (Strings{"down", "upInside"}));

    // A disabled control takes the finger and does nothing.
    button->setEnabled(false);
    EXPECT_EQ(whyUnreachable(*window, *button), "disabled");
}

// A state without its own title or colour uses the normal one; selected wins over disabled, so a
// selected disabled button still shows its selected title.
TEST_F(ControlTest, StateTitlesColoursAndImagesFallBackToNormal) {
    button->setTitle("HD");
    button->setTitle("SD", ControlState::selected);
    button->setTitleColor(Color::black());
    EXPECT_EQ(button->currentTitle(), "HD");
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "SD");
    EXPECT_EQ(button->titleLabel()->text(), "SD");
    EXPECT_EQ(button->currentTitleColor(), Color::black());
    button->setEnabled(false);  // a selected button keeps its selected look while disabled
    EXPECT_EQ(button->currentTitle(), "SD");
    button->setSelected(false);
    EXPECT_EQ(button->titleLabel()->text(), "HD");

    auto system = std::make_shared<Button>(ButtonType::system);
    system->setTintColor(Color::red());
    system->setTitle("Go");
    // A system button with no title colour of its own colours its title with the tint.
    EXPECT_EQ(system->titleLabel()->textColor(), Color::red());
}

TEST_F(ControlTest, ActionsCanBeRemovedPerEvent) {
    // The flags are combined, so one call removes the actions for both events and leaves upInside
    // in place.
    button->removeActions(ControlEvent::touchDown | ControlEvent::touchCancel);
    EXPECT_EQ(button->actionCount(ControlEvent::touchDown), 0u);
    EXPECT_EQ(button->actionCount(ControlEvent::touchUpInside), 1u);
    press(*button);
    EXPECT_EQ(events, (Strings{"upInside"}));
}

}  // namespace
}  // namespace ui
