// The recorder's message view (refused microphone) and playback bar.
#include <gtest/gtest.h>

#include <vector>

#include "platform/desktop/TouchRouter.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Touch.h"
#include "recordings/recorder/PXMessageDisplayView.h"
#include "platform/ui/Window.h"
#include "recordings/recorder/PXPlaybackDurationView.h"
#include "tests/support/Click.h"
#include "tests/support/Press.h"

namespace {

// Counts delegate callbacks so each test can tell whether a press on the button reached the
// delegate.
struct TapCounter : PXMessageDisplayViewDelegate {
    int taps = 0;
    void messageDisplayViewDidTapOnButton(PXMessageDisplayView&) override { ++taps; }
};

// The view sits in a window so that `press` can deliver a touch, and `layoutIfNeeded` runs first
// so the button has a frame to hit. The button follows its title: with no title it starts
// disabled, a non-empty title enables it, and the empty string disables it again.
TEST(PXMessageDisplayViewTest, TheButtonIsEnabledExactlyWithATitleAndTapsReachTheDelegate) {
    auto view = std::make_shared<PXMessageDisplayView>(ui::Rect{0, 0, 300, 400});
    auto window = std::make_shared<ui::Window>(view->frame());
    window->addSubview(view);
    // The test keeps this owner alive to its end, so the count can be read after the press.
    auto counter = std::make_shared<TapCounter>();
    view->setDelegate(counter);
    EXPECT_FALSE(view->buttonAction()->isEnabled());

    view->setButtonTitle("Go to Settings");
    EXPECT_TRUE(view->buttonAction()->isEnabled());
    EXPECT_EQ(view->buttonAction()->title(), "Go to Settings");
    view->layoutIfNeeded();
    press(view->buttonAction());
    EXPECT_EQ(counter->taps, 1);

    view->setButtonTitle("");
    EXPECT_FALSE(view->buttonAction()->isEnabled());
}

// The test's only owner of the delegate is released at the closing brace, before the press. The
// test asserts nothing beyond the press not failing fatally.
TEST(PXMessageDisplayViewTest, WithoutADelegateATapIsIgnored) {
    auto view = std::make_shared<PXMessageDisplayView>(ui::Rect{0, 0, 300, 400});
    auto window = std::make_shared<ui::Window>(view->frame());
    window->addSubview(view);
    view->setButtonTitle("Go to Settings");
    {
        auto gone = std::make_shared<TapCounter>();
        view->setDelegate(gone);
    }
    view->layoutIfNeeded();
    EXPECT_NO_FATAL_FAILURE(press(view->buttonAction()));
}

// No window is needed here, since nothing is touched and only text and frames are read.
TEST(PXMessageDisplayViewTest, TextsLandInTheLabelsStackedTopToBottom) {
    auto view = std::make_shared<PXMessageDisplayView>(ui::Rect{0, 0, 300, 400});
    view->setTitle("Microphone Access Denied!");
    view->setMessage("Unable to access microphone.");
    view->setButtonTitle("Go to Settings");
    view->layoutIfNeeded();
    EXPECT_EQ(view->labelTitle()->text(), "Microphone Access Denied!");
    EXPECT_EQ(view->labelMessage()->text(), "Unable to access microphone.");
    // The added 1e-9 lets frames whose edges touch exactly still pass a strict less-than check.
    EXPECT_LT(view->labelTitle()->frame().maxY(), view->labelMessage()->frame().minY() + 1e-9);
    EXPECT_LT(view->labelMessage()->frame().maxY(), view->buttonAction()->frame().minY() + 1e-9);
}

// Records each scrub callback in the order it arrives, as a kind plus the seconds it reported.
struct ScrubLog : PXPlaybackDurationViewDelegate {
    std::vector<std::pair<std::string, double>> calls;
    void didStartScrubbingAtTime(PXPlaybackDurationView&, double seconds) override { calls.push_back({"start", seconds}); }
    void didScrubToTime(PXPlaybackDurationView&, double seconds) override { calls.push_back({"move", seconds}); }
    void didEndScrubbingAtTime(PXPlaybackDurationView&, double seconds) override { calls.push_back({"end", seconds}); }
};

// Both labels read "00:00" until times are set. The right label shows the total, "01:00", and
// after `setShowRemainingTime(true)` it shows 60 − 17 = 43 s as "00:43". The slider's maximum and
// value mirror the duration and the current time.
TEST(PXPlaybackDurationViewTest, LabelsShowPositionAndTotalOrRemainingTime) {
    auto bar = std::make_shared<PXPlaybackDurationView>(ui::Rect{0, 0, 300, 44});
    EXPECT_EQ(bar->labelCurrentTime()->text(), "00:00");
    EXPECT_EQ(bar->labelRemainingTime()->text(), "00:00");
    bar->setDuration(60);
    bar->setCurrentTime(17);
    EXPECT_EQ(bar->labelCurrentTime()->text(), "00:17");
    EXPECT_EQ(bar->labelRemainingTime()->text(), "01:00");
    EXPECT_DOUBLE_EQ(bar->playerSlider()->maximumValue(), 60);
    EXPECT_DOUBLE_EQ(bar->playerSlider()->value(), 17);

    bar->setShowRemainingTime(true);
    EXPECT_EQ(bar->labelRemainingTime()->text(), "00:43");
}

TEST(PXPlaybackDurationViewTest, OnlyAClickOnTheRightLabelFlipsIt) {
    auto bar = std::make_shared<PXPlaybackDurationView>(ui::Rect{0, 0, 300, 44});
    auto window = std::make_shared<ui::Window>(bar->frame());
    window->addSubview(bar);
    bar->setDuration(60);
    bar->setCurrentTime(17);
    bar->layoutIfNeeded();
    const auto& label = *bar->labelRemainingTime();
    // The label's centre in window coordinates, where the router and `clickAt` deliver points.
    const ui::Point centre = ui::centreIn(*window, label);

    // A drag that starts on the label, or a finger called off there, is no tap.
    desktop::TouchRouter mouse(window);
    // A finger that moves 30 points before lifting makes a drag, not a tap, so the label must not
    // flip.
    mouse.fingerDown(1, centre);
    mouse.fingerMoved(1, {centre.x - 30, centre.y});
    mouse.fingerUp(1, {centre.x - 30, centre.y});
    // This second press is cancelled rather than lifted, so it must not flip the label either.
    mouse.fingerDown(1, centre);
    mouse.cancelAll();
    EXPECT_FALSE(bar->isShowingRemainingTime());

    clickAt(window, centre);
    EXPECT_TRUE(bar->isShowingRemainingTime());
    EXPECT_EQ(bar->labelRemainingTime()->text(), "00:43");
}

// The thumb is dragged from 10 s through 20 s to 30 s. The delegate hears start, then move 20,
// move 30 and end 30. The bar's own time stays at 10 s, so scrubbing only reports and leaves
// moving the position to whoever listens.
TEST(PXPlaybackDurationViewTest, ScrubbingIsReportedWithoutMovingThePosition) {
    auto bar = std::make_shared<PXPlaybackDurationView>(ui::Rect{0, 0, 300, 44});
    auto log = std::make_shared<ScrubLog>();
    bar->setDelegate(log);
    bar->setDuration(60);
    bar->setCurrentTime(10);
    auto window = std::make_shared<ui::Window>(ui::Rect{0, 0, 300, 44});
    window->addSubview(bar);
    bar->layoutIfNeeded();
    const auto& slider = *bar->playerSlider();
    // Maps a time to the centre of the thumb drawn for that value, in window coordinates, so each
    // touch lands where the slider would place that time.
    const auto placeOf = [&](double seconds) {
        return slider.convertPoint(slider.thumbRectForValue(seconds).center(), window.get());
    };
    // The finger takes the thumb at 10 s and drags it to 20 s, then to 30 s, where it lifts.
    ui::TouchSequence finger(window);
    // If the first touch misses the thumb, the rest of the sequence means nothing, so the test
    // stops here.
    ASSERT_TRUE(finger.begin(placeOf(10)));
    finger.move(placeOf(20));
    finger.move(placeOf(30));
    finger.end(placeOf(30));

    // Only the kind of the first call is checked, not its seconds.
    ASSERT_EQ(log->calls.size(), 4u);
    EXPECT_EQ(log->calls.front().first, "start");
    const std::pair<const char*, double> scrubbed[] = {{"move", 20}, {"move", 30}, {"end", 30}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log->calls[i + 1].first, scrubbed[i].first);
        EXPECT_NEAR(log->calls[i + 1].second, scrubbed[i].second, 1e-9);
    }
    EXPECT_DOUBLE_EQ(bar->currentTime(), 10);
    EXPECT_EQ(bar->labelCurrentTime()->text(), "00:10");
}

// One tint call colours both time labels and the played part of the slider track.
TEST(PXPlaybackDurationViewTest, LabelsAndPlayedTrackFollowTheTint) {
    auto bar = std::make_shared<PXPlaybackDurationView>(ui::Rect{0, 0, 300, 44});
    const auto green = ui::Color::rgb255(58, 201, 97);
    bar->setTintColor(green);
    EXPECT_EQ(bar->labelCurrentTime()->textColor(), green);
    EXPECT_EQ(bar->labelRemainingTime()->textColor(), green);
    EXPECT_EQ(bar->playerSlider()->minimumTrackTintColor(), green);
}

}  // namespace
