/*
 * Tests gesture recognizers attached to views in a window, the delivery of touches found by hit
 * testing, and a spinner's animation. The recognizers are driven by direct calls such as tap, pan
 * and pinch rather than by touches; each test checks what the call returns, the recognizer's state
 * and whether its action ran. A tap that must wait for a pan fails while the pan is under way.
 * TouchSequence drives the window's hit testing, and the Track view records, in its own
 * coordinates, each phase it receives.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

// Vetoes every gesture by answering false; the test below sets it on a tap to show that a refused
// tap runs no action.
class RefusingDelegate : public GestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
};

// A tap that requires a pan to fail is no tap while the pan is under way; before and after it, it is.
TEST(GestureTest, ATapWaitsForThePanItRequiresToFail) {
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 800});
    auto strip = std::make_shared<View>(Rect{0, 0, 400, 200});
    window->addSubview(strip);
    int taps = 0;
    auto pan = std::make_shared<PanGestureRecognizer>();
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    tap->requireToFail(pan);
    strip->addGestureRecognizer(pan);
    strip->addGestureRecognizer(tap);

    // With no pan begun, the tap succeeds and counts once.
    EXPECT_TRUE(tap->tap({10, 10}));
    pan->pan(GestureState::began, {0, 0});
    EXPECT_FALSE(tap->tap({20, 10}));
    pan->pan(GestureState::changed, {30, 0});
    EXPECT_FALSE(tap->tap({20, 10}));
    // The tap refused while the pan is changing leaves the tap in the failed state.
    EXPECT_EQ(tap->state(), GestureState::failed);
    pan->pan(GestureState::ended, {40, 0});
    // Once the pan has ended, the tap fires again, which makes the second of the two counted taps.
    EXPECT_TRUE(tap->tap({30, 10}));
    EXPECT_EQ(taps, 2);
}

TEST(GestureTest, FiredGesturesRunTheirActionsWithWhatTheyMeasured) {
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 800});
    // The panel sits at y 690, so a tap at (10, 20) in the panel is at (10, 710) in the window.
    auto panel = std::make_shared<View>(Rect{0, 690, 400, 110});
    window->addSubview(panel);
    std::vector<std::pair<GestureState, Point>> pans;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& recognizer) {
        auto& gesture = static_cast<PanGestureRecognizer&>(recognizer);
        // A translation is a difference between points, so the panel's offset does not shift it:
        // the pan to {0, -40} reads {0, -40} in the window.
        pans.push_back({gesture.state(), gesture.translationIn(window.get())});
    });
    panel->addGestureRecognizer(pan);
    EXPECT_EQ(pan->view(), panel);

    EXPECT_TRUE(pan->pan(GestureState::began, {0, 0}));
    EXPECT_TRUE(pan->pan(GestureState::changed, {0, -40}));
    EXPECT_TRUE(pan->pan(GestureState::ended, {0, -80}));
    // Each of began, changed and ended runs the action once, which gives three entries.
    ASSERT_EQ(pans.size(), 3u);
    EXPECT_EQ(pans[1], (std::pair{GestureState::changed, Point{0, -40}}));

    double lastScale = 0;
    auto pinch = std::make_shared<PinchGestureRecognizer>(
        [&](GestureRecognizer& recognizer) { lastScale = static_cast<PinchGestureRecognizer&>(recognizer).scale(); });
    panel->addGestureRecognizer(pinch);
    pinch->pinch(GestureState::changed, 2.5);
    EXPECT_EQ(lastScale, 2.5);

    int taps = 0;
    Point tapLocation;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& recognizer) {
        ++taps;
        tapLocation = recognizer.locationIn(window.get());
    });
    panel->addGestureRecognizer(tap);
    EXPECT_TRUE(tap->tap({10, 20}));
    EXPECT_EQ(tapLocation, (Point{10, 710}));

    // A disabled tap returns false and runs no action; enabling it again restores it before the
    // delegate test.
    tap->setEnabled(false);
    EXPECT_FALSE(tap->tap({10, 20}));
    tap->setEnabled(true);
    auto refusing = std::make_shared<RefusingDelegate>();
    tap->setDelegate(refusing);
    EXPECT_FALSE(tap->tap({10, 20}));
    // Only the tap at (10, 20) made before disabling counted; the disabled and the refused taps
    // did not.
    EXPECT_EQ(taps, 1);

    panel->removeGestureRecognizer(tap);
    EXPECT_EQ(tap->view(), nullptr);
    // Once removed, the recognizer has no view, and firing it returns false.
    EXPECT_FALSE(tap->fire(GestureState::ended));
}

// A track that follows a finger itself, as a slide-to-unlock control does with its knob.
class Track : public View {
public:
    using View::View;
    // Entries are "phase@x,y", with the touch point converted into the track's coordinates.
    std::vector<std::string> seen;
    void touchesBegan(const Touch& touch) override { note("began", touch); }
    void touchesMoved(const Touch& touch) override { note("moved", touch); }
    void touchesEnded(const Touch& touch) override { note("ended", touch); }
    void touchesCancelled(const Touch& touch) override {
        note("cancelled", touch);
        // Set when the touch names a view other than the track itself, here the knob it began on.
        cancelledOnKnob = touch.view() != nullptr && touch.view().get() != this;
    }
    bool cancelledOnKnob = false;

private:
    void note(const std::string& phase, const Touch& touch) {
        // A window point of (130, 130) minus the track origin (100, 100) gives (30, 30).
        Point at = touch.locationIn(*this);
        seen.push_back(phase + "@" + std::to_string(int(at.x)) + "," + std::to_string(int(at.y)));
    }
};

TEST(GestureTest, TouchesOnAPlainChildReachTheViewThatHandlesThem) {
    auto window = std::make_shared<Window>(Rect{0, 0, 400, 800});
    auto track = std::make_shared<Track>(Rect{100, 100, 60, 300});
    auto knob = std::make_shared<View>(Rect{0, 0, 60, 60});
    track->addSubview(knob);
    window->addSubview(track);

    TouchSequence finger(window);
    ASSERT_TRUE(finger.begin({130, 130}));
    // The knob is the deepest view that was hit, but it is a plain View, so the phases reach the
    // track.
    EXPECT_EQ(finger.target(), knob);
    finger.move({130, 200});
    // At 420 in the window, the end is at 320 in the track, below its height of 300; the track
    // still receives it.
    finger.end({130, 420});
    EXPECT_EQ(track->seen, (std::vector<std::string>{"began@30,30", "moved@30,100", "ended@30,320"}));

    TouchSequence cancelled(window);
    cancelled.begin({130, 130});
    cancelled.cancel();
    EXPECT_EQ(track->seen.back(), "cancelled@30,30");
    EXPECT_TRUE(track->cancelledOnKnob) << "a cancelled touch still names the view it began on";

    // With the knob hidden and the track refusing interaction, hit testing falls through to the
    // window.
    knob->setHidden(true);
    track->setUserInteractionEnabled(false);
    TouchSequence missed(window);
    missed.begin({130, 130});
    EXPECT_EQ(missed.target(), window);
}

TEST(GestureTest, ASpinnerShowsAndRotatesOnlyWhileAnimating) {
    ActivityIndicator spinner;
    EXPECT_TRUE(spinner.isHidden());
    spinner.startAnimating();
    EXPECT_FALSE(spinner.isHidden());
    auto rotation = spinner.layer().animation("rotation");
    ASSERT_TRUE(rotation.has_value());
    // An infinite repeat count keeps the rotation going until stopAnimating.
    EXPECT_TRUE(std::isinf(rotation->repeatCount));
    spinner.stopAnimating();
    EXPECT_TRUE(spinner.isHidden());
    // Stopping removes every animation from the layer, not only the rotation.
    EXPECT_TRUE(spinner.layer().animationKeys().empty());
}

}  // namespace
}  // namespace ui
