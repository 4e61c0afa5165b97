/*
 * Tests the slide track and its knob. The track's first layout creates a square knob and fixes the
 * slide direction from the track's shape. When the finger lifts with the knob at the far end, the
 * track reports a completed slide to its delegate, then animates the knob home. Touches are
 * replayed with ui::TouchSequence in a 390x844 window. The recording delegate notes the knob's
 * origin at each report, which shows that the report comes before the knob returns. Portrait
 * tracks slide down, wide or square ones slide right, and only forward movement counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/widgets/ZTSlideContainerView.h"
#include "core/widgets/ZTSlideView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Notes every completed slide with where the knob stood at that moment.
class RecordingDelegate : public ZTSlideContainerViewDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<ZTSlideContainerView> track) : track_(std::move(track)) {}
    // Reads the knob at the moment of the report, so a recorded origin of the far end proves the
    // knob had not yet moved back.
    void dragViewWasPulledToTheBottom() override { knobOrigins.push_back(track_->dragView()->frame().origin); }
    std::vector<ui::Point> knobOrigins;

private:
    std::shared_ptr<ZTSlideContainerView> track_;
};

// Overrides nothing, which compiles only because dragViewWasPulledToTheBottom has a default body.
class SilentDelegate : public ZTSlideContainerViewDelegate {};

class ZTSlideContainerViewTest : public ManualClockTest {
protected:
    void SetUp() override {
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    }

    // A track in the window, laid out once, with a recording delegate.
    std::shared_ptr<ZTSlideContainerView> addTrack(const ui::Rect& frame) {
        auto track = std::make_shared<ZTSlideContainerView>(frame);
        window->addSubview(track);
        // Laying out the window creates the knob, so dragView is non-null for every test that uses
        // this helper.
        window->layoutIfNeeded();
        delegate = std::make_shared<RecordingDelegate>(track);
        // setDelegate also accepts a weak_ptr, so the fixture's `delegate` field is what keeps the
        // recorder alive.
        track->setDelegate(delegate);
        return track;
    }

    // A finger put down at `start` (window coordinates), moved through `path`, then lifted.
    void drag(ui::Point start, const std::vector<ui::Point>& path) {
        ui::TouchSequence finger(window);
        // If the first touch finds nothing, this assertion ends only the helper, not the calling
        // test.
        ASSERT_TRUE(finger.begin(start));
        for (auto point : path) finger.move(point);
        finger.end();
    }

    static ui::Point knobOrigin(const ZTSlideContainerView& track) { return track.dragView()->frame().origin; }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<RecordingDelegate> delegate;
};

// A portrait track 60 x 300 at (20, 100): a 60-point knob with 240 points to travel.
const ui::Rect kPortraitTrack{20, 100, 60, 300};
// The knob's centre in window coordinates: the track's origin (20, 100) plus half of the 60-point
// knob.
constexpr ui::Point kKnobCentre{50, 130};

TEST_F(ZTSlideContainerViewTest, TheFirstLayoutMakesASquareKnobAndFixesTheDirection) {
    struct Case {
        ui::Rect frame;
        bool portrait;
        double knobSide;
    };
    // The knob's side is the track's shorter side. A 60x300 track is portrait with a 60-point
    // knob, 300x50 is not portrait with a 50-point knob, and an 80x80 square is not portrait
    // either, with an 80-point knob.
    for (const Case& c : {Case{{0, 0, 60, 300}, true, 60}, Case{{0, 0, 300, 50}, false, 50},
                          Case{{0, 0, 80, 80}, false, 80}}) {
        SCOPED_TRACE(c.frame.width());
        auto track = std::make_shared<ZTSlideContainerView>(c.frame);
        track->shouldBeRounded(true);  // before the knob exists: the knob is not styled later by this
        EXPECT_FALSE(track->dragView());
        track->layoutIfNeeded();
        ASSERT_TRUE(track->dragView());
        EXPECT_EQ(track->isPortrait(), c.portrait);
        EXPECT_EQ(track->dragView()->frame(), (ui::Rect{0, 0, c.knobSide, c.knobSide}));
        EXPECT_DOUBLE_EQ(track->dragView()->layer().cornerRadius(), 0);

        // A later size change keeps the knob and the direction.
        auto knob = track->dragView();
        // Width and height are swapped, which would flip the direction if it were chosen again.
        track->setFrame({0, 0, c.frame.height(), c.frame.width()});
        track->setNeedsLayout();
        track->layoutIfNeeded();
        EXPECT_EQ(track->dragView(), knob);
        EXPECT_EQ(track->isPortrait(), c.portrait);
    }
}

TEST_F(ZTSlideContainerViewTest, ConfigurationStylesTheTrackAndTheKnob) {
    auto track = addTrack(kPortraitTrack);
    track->shouldBeRounded(true);
    // Rounding uses half the 60-point width, for both the track and the knob.
    EXPECT_DOUBLE_EQ(track->layer().cornerRadius(), 30);
    EXPECT_DOUBLE_EQ(track->dragView()->layer().cornerRadius(), 30);
    track->createShadowOnDragViewWithOpacity(0.7f, {0, 1});
    EXPECT_FLOAT_EQ(track->dragView()->layer().shadowOpacity(), 0.7f);
    EXPECT_EQ(track->dragView()->layer().shadowOffset(), (ui::Size{0, 1}));
    track->createBorderWithColor(ui::Color::black(), 1);
    EXPECT_DOUBLE_EQ(track->layer().borderWidth(), 1);
    track->createBorderOnDragViewWithColor(ui::Color::red(), 2);
    EXPECT_EQ(track->dragView()->layer().borderColor(), ui::Color::red());
    EXPECT_DOUBLE_EQ(track->dragView()->layer().borderWidth(), 2);
    track->setCenterLabelOnDragViewVisible(false);
    EXPECT_TRUE(track->dragView()->centerLabel()->isHidden());
    EXPECT_FALSE(track->dragView()->topLabel()->isHidden());
    track->setTextForBottomLabelOnDragView("unlock", ui::Color::white(), ui::Font::boldSystem(11));
    EXPECT_EQ(track->dragView()->bottomLabel()->text(), "unlock");
    EXPECT_EQ(track->dragView()->bottomLabel()->font(), ui::Font::boldSystem(11));
    track->setBackgroundColorForDragView(ui::Color::yellow());
    EXPECT_EQ(track->dragView()->backgroundColor(), ui::Color::yellow());

    track->shouldBeRounded(false);
    EXPECT_DOUBLE_EQ(track->layer().cornerRadius(), 0);
    EXPECT_DOUBLE_EQ(track->dragView()->layer().cornerRadius(), 0);
}

TEST_F(ZTSlideContainerViewTest, AShortDragSlidesBackWithoutCompleting) {
    auto track = addTrack(kPortraitTrack);
    // The finger travels 330 - 130 = 200 points, short of the 240 needed; the sideways wobble to x
    // = 52 is ignored, and the knob slides home in 0.3 s.
    drag(kKnobCentre, {{50, 200}, {52, 330}});
    EXPECT_TRUE(delegate->knobOrigins.empty());
    EXPECT_FLOAT_EQ(track->totalDifference(), 200);
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));
    auto slideBack = ui::AnimationLog::last();
    ASSERT_TRUE(slideBack);
    EXPECT_DOUBLE_EQ(slideBack->duration, 0.3);
    EXPECT_TRUE(slideBack->touched(*track->dragView()));
}

TEST_F(ZTSlideContainerViewTest, AnOvershootStopsAtTheEndAndCompletesOnce) {
    auto track = addTrack(kPortraitTrack);
    ui::TouchSequence finger(window);
    ASSERT_TRUE(finger.begin(kKnobCentre));
    finger.move({50, 600});
    // 470 points of travel are clamped to 300 - 60 = 240, the knob's last position.
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 240}));
    finger.move({50, 700});
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 240}));
    EXPECT_TRUE(delegate->knobOrigins.empty());  // nothing until the finger lifts
    finger.end();

    ASSERT_EQ(delegate->knobOrigins.size(), 1u);
    EXPECT_EQ(delegate->knobOrigins[0], (ui::Point{0, 240}));  // told before the knob moves back
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));
}

TEST_F(ZTSlideContainerViewTest, MovingBackIsIgnoredAndOnlyForwardMovementAddsUp) {
    auto track = addTrack(kPortraitTrack);
    ui::TouchSequence finger(window);
    ASSERT_TRUE(finger.begin(kKnobCentre));
    finger.move({50, 230});
    finger.move({50, 150});
    // Moving the finger back from 230 to 150 leaves the knob at 100; the next forward move counts
    // from 150, so 250 adds 100 to reach 200.
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 100}));
    finger.move({50, 250});
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 200}));
    EXPECT_FLOAT_EQ(track->totalDifference(), 200);
    finger.move({50, 290});
    // 290 adds 40 more, reaching exactly 240, and the lift completes the slide.
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 240}));
    finger.end();
    EXPECT_EQ(delegate->knobOrigins.size(), 1u);
}

TEST_F(ZTSlideContainerViewTest, AWideTrackSlidesToTheRight) {
    // A 300x60 track gets a 60-point knob that slides right for up to 240 points, starting at
    // window x = 20.
    auto track = addTrack({20, 500, 300, 60});
    ASSERT_FALSE(track->isPortrait());
    // Straight down on a left-to-right track moves nothing.
    drag({50, 530}, {{50, 559}});
    EXPECT_FLOAT_EQ(track->totalDifference(), 0);
    // 150 points to the right is not enough; the knob is back at 0 before the next drag.
    drag({50, 530}, {{200, 540}});
    EXPECT_TRUE(delegate->knobOrigins.empty());

    // 100 + 150 = 250 points right, clamped to 240; the small move up is ignored.
    drag({50, 530}, {{150, 530}, {300, 520}});
    ASSERT_EQ(delegate->knobOrigins.size(), 1u);
    EXPECT_EQ(delegate->knobOrigins[0], (ui::Point{240, 0}));
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));
}

TEST_F(ZTSlideContainerViewTest, ADelegateWithoutTheMethodOnlySeesTheKnobReturn) {
    auto track = addTrack(kPortraitTrack);
    auto silent = std::make_shared<SilentDelegate>();
    track->setDelegate(silent);
    drag(kKnobCentre, {{50, 500}});
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));

    // Nor does a delegate that is gone stop the control.
    track->setDelegate(std::weak_ptr<ZTSlideContainerViewDelegate>());
    drag(kKnobCentre, {{50, 500}});
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));
}

TEST_F(ZTSlideContainerViewTest, ACancelledDragLeavesNothingForTheNextTouchToComplete) {
    auto track = addTrack(kPortraitTrack);
    ui::TouchSequence interrupted(window);
    ASSERT_TRUE(interrupted.begin(kKnobCentre));
    interrupted.move({50, 500});
    ASSERT_EQ(knobOrigin(*track), (ui::Point{0, 240}));
    // Cancelling returns the knob without a report, even from the far end.
    interrupted.cancel();
    EXPECT_TRUE(delegate->knobOrigins.empty());
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));

    // Touches that do not start on the knob neither move it nor complete anything.
    drag({50, 380}, {{50, 399}});
    drag({50, 250}, {});
    EXPECT_EQ(knobOrigin(*track), (ui::Point{0, 0}));
    EXPECT_TRUE(delegate->knobOrigins.empty());

    // A plain tap on the knob is an incomplete drag too.
    drag(kKnobCentre, {});
    EXPECT_TRUE(delegate->knobOrigins.empty());

    // The control still works for a real slide afterwards.
    drag(kKnobCentre, {{50, 500}});
    EXPECT_EQ(delegate->knobOrigins.size(), 1u);
}

}  // namespace
