// A screen part's later steps: they run on the part while its screen lives, hold the whole screen
// while they run, and do nothing once the screen is gone (its timers stop themselves).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/ScreenPart.h"
#include "platform/ui/ViewController.h"
#include "tests/support/ManualClockTest.h"

namespace {

class Chime : public ui::ScreenPart<Chime> {
public:
    void ringLater(double seconds) { afterDelay(seconds, &Chime::ring); }
    void ringEvery(double seconds) { timer = scheduleTimer(seconds, true, &Chime::ring); }

    std::function<void()> onRing;
    std::shared_ptr<base::Timer> timer;

protected:
    explicit Chime(const ui::ViewController& screen) : ScreenPart(screen) {}

private:
    void ring() { onRing(); }
};

class ChimeScreen : public ui::ViewController, public Chime {
public:
    ChimeScreen() : Chime(static_cast<const ui::ViewController&>(*this)) {}
};

class ScreenPartTest : public ManualClockTest {
protected:
    std::shared_ptr<ChimeScreen> screen = std::make_shared<ChimeScreen>();
    int rings = 0;
};

TEST_F(ScreenPartTest, DelayedStepsAndTimersRunOnThePartWhileItsScreenLives) {
    screen->onRing = [this] { ++rings; };
    screen->ringLater(1);
    screen->ringEvery(2);
    loop().advance(0.9);
    EXPECT_EQ(rings, 0);
    loop().advance(3.2);
    EXPECT_EQ(rings, 3);  // the delayed step at 1 s, the timer at 2 s and 4 s
}

TEST_F(ScreenPartTest, ARunningStepHoldsTheWholeScreen) {
    std::weak_ptr<ChimeScreen> weak = screen;
    bool screenAlive = false;
    screen->onRing = [&] {
        screen.reset();
        screenAlive = !weak.expired();
    };
    screen->ringLater(1);
    loop().advance(1);
    EXPECT_TRUE(screenAlive);
    EXPECT_TRUE(weak.expired());  // let go once the step has run
}

TEST_F(ScreenPartTest, OnceTheScreenIsGoneNothingRunsAndItsTimerStops) {
    screen->onRing = [this] { ++rings; };
    screen->ringLater(1);
    screen->ringEvery(1);
    const auto timer = screen->timer;
    screen.reset();
    loop().advance(3);
    EXPECT_EQ(rings, 0);
    EXPECT_FALSE(timer->isValid());
}

}  // namespace
