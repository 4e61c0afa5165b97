/*
 * Tests the animation helpers: changes made inside a block apply at once, while the completion
 * waits on the manual loop for delay plus duration. Each animation leaves a record in AnimationLog
 * with its timing, its optional spring, and the views whose properties really changed.
 */
#include <gtest/gtest.h>

#include "platform/ui/Animation.h"
#include "platform/ui/View.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

class AnimationTest : public ManualClockTest {};

// Delay 0.5 plus duration 0.25 makes 0.75 s, so nothing has finished at 0.7 s and the completion
// has run with true by 0.8 s.
TEST_F(AnimationTest, ChangesApplyAtOnceAndTheCompletionWaitsForDelayAndDuration) {
    auto banner = std::make_shared<View>(Rect{0, -46, 390, 46});
    auto untouched = std::make_shared<View>();
    std::vector<bool> finished;
    animate(0.25, 0.5, [&] { banner->setFrame({0, 0, 390, 46}); }, [&](bool done) { finished.push_back(done); });

    EXPECT_EQ(banner->frame(), (Rect{0, 0, 390, 46}));
    loop().advance(0.7);
    EXPECT_TRUE(finished.empty());
    loop().advance(0.1);
    EXPECT_EQ(finished, (std::vector<bool>{true}));

    auto record = AnimationLog::last();
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->duration, 0.25);
    EXPECT_EQ(record->delay, 0.5);
    EXPECT_TRUE(record->touched(*banner));
    EXPECT_FALSE(record->touched(*untouched));
}

TEST_F(AnimationTest, ASpringAnimationKeepsItsDampingAndVelocity) {
    auto disc = std::make_shared<View>(Rect{0, 0, 110, 110});
    bool finished = false;
    animateWithSpring(0.35, 0, {.damping = 0.6, .initialVelocity = 0.8},
                      [&] { disc->setTransform(AffineTransform::identity().scaled(2, 2)); },
                      [&](bool) { finished = true; });
    auto record = AnimationLog::last();
    ASSERT_TRUE(record && record->spring);
    EXPECT_EQ(record->spring->damping, 0.6);
    EXPECT_EQ(record->spring->initialVelocity, 0.8);
    EXPECT_TRUE(record->touched(*disc));
    // With no delay, the spring finishes after exactly its 0.35 s duration.
    loop().advance(0.35);
    EXPECT_TRUE(finished);

    animate(0.2, [&] { disc->setAlpha(0.5); });
    EXPECT_FALSE(AnimationLog::last()->spring) << "a plain animation has no spring";
}

// Even a zero duration completes on a later turn of the loop, not inside animate.
TEST_F(AnimationTest, AZeroDurationCompletesOnTheNextTurnOfTheLoop) {
    bool finished = false;
    animate(0, [] {}, [&](bool) { finished = true; });
    EXPECT_FALSE(finished);
    loop().runUntilIdle();
    EXPECT_TRUE(finished);
}

TEST_F(AnimationTest, OnlyRealChangesInsideAnAnimationAreRecorded) {
    auto toast = std::make_shared<View>();
    toast->setAlpha(0);
    auto quiet = std::make_shared<View>();
    animate(0.2, [&] {
        toast->setAlpha(1);
        // A new view evidently starts at alpha 1, so setting 1 is no change and records nothing
        // for it.
        quiet->setAlpha(1);  // already 1: nothing animates
        performWithoutAnimation([&] { quiet->setCenter({5, 5}); });
    });
    auto record = AnimationLog::last();
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->touched(*toast));
    EXPECT_FALSE(record->touched(*quiet));
    EXPECT_EQ(quiet->center(), (Point{5, 5}));

    toast->setAlpha(0.5);  // outside any animation
    // A change outside any animation adds no record; the one record is the animation above.
    EXPECT_EQ(AnimationLog::recent().size(), 1u);
}

}  // namespace
}  // namespace ui
