#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/media/SoundAlignment.h"

namespace {

constexpr double kTolerance = 0.5;
constexpr double kBlock = 1024.0 / 44100;  // one AAC block

struct Played {
    int realigned = 0;               // times the offset from the stamps changed
    double worstDistance = 0;        // furthest a block was placed from the pictures
    double lastOffset = 0;           // where the last block went against its own stamp
};

// Sound blocks of six seconds of a stream whose pictures own the clock: the block the sender
// captured at `t` is stamped `stamp(t)` and is decoded beside the picture stamped `t`.
Played play(const std::function<double(double)>& stamp) {
    media::SoundAlignment alignment(kTolerance);
    Played played;
    for (double t = 0; t < 6; t += kBlock) {
        const double offset = alignment.offset();
        const double placed = alignment.place(stamp(t), t);
        played.worstDistance = std::max(played.worstDistance, std::abs(placed - t));
        if (alignment.offset() != offset) ++played.realigned;
        played.lastOffset = placed - stamp(t);
    }
    return played;
}

}  // namespace

// Sound in step (within the tolerance) keeps its own times, so it stays in step with the
// pictures; sound further off is moved to the present once per change and then plays on at that
// offset: it is never dropped nor waited for longer than the tolerance.
TEST(SoundAlignmentTest, SoundOutOfStepIsRealignedOnceAndPlaysOn) {
    const struct {
        const char* name;
        std::function<double(double)> stamp;
        int realigned;
        double lastOffset;
    } cases[] = {
        {"in step", [](double t) { return t; }, 0, 0},
        {"0.3 s ahead", [](double t) { return t + 0.3; }, 0, 0},
        {"0.3 s behind", [](double t) { return t - 0.3; }, 0, 0},
        {"0.6 s ahead", [](double t) { return t + 0.6; }, 1, -0.6},
        {"0.6 s behind", [](double t) { return t - 0.6; }, 1, 0.6},
        {"1 s ahead", [](double t) { return t + 1; }, 1, -1},
        {"1 s behind", [](double t) { return t - 1; }, 1, 1},
        {"in step, then jumps 5 s ahead", [](double t) { return t < 2 ? t : t + 5; }, 1, -5},
        {"in step, then 1 s behind", [](double t) { return t < 2 ? t : t - 1; }, 1, 1},
        {"1 s ahead, then in step", [](double t) { return t < 2 ? t + 1 : t; }, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Played played = play(c.stamp);
        EXPECT_EQ(played.realigned, c.realigned);
        EXPECT_LE(played.worstDistance, kTolerance + 1e-9);
        EXPECT_NEAR(played.lastOffset, c.lastOffset, 1e-6);
    }
}
