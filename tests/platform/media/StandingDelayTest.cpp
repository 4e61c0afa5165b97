#include <gtest/gtest.h>

#include <functional>

#include "platform/media/StandingDelay.h"

namespace {

// Readings of 30 pictures a second from time 100, the backlog of each as given; the moves the
// delay asked for, summed, and whether one came before the first second was over.
struct Moves {
    double total = 0;
    bool early = false;
};

Moves readings(media::StandingDelay& delay, int count, const std::function<double(int)>& backlogOf) {
    Moves moves;
    double moved = 0;
    for (int index = 0; index < count; ++index) {
        const double time = 100 + index / 30.0;
        const double move = delay.note(time, backlogOf(index) - moved);
        if (move > 0 && time - 100 < 1 - 1e-9) moves.early = true;
        moved += move;
        moves.total += move;
    }
    return moves;
}

}  // namespace

TEST(StandingDelayTest, DelayHeldForAWholeSecondIsGivenUpOnceAndOnlyThatDelay) {
    const struct {
        const char* name;
        std::function<double(int)> backlog;
        double moved;
    } cases[] = {
        {"a steady 0.37 s behind", [](int) { return 0.37; }, 0.37},
        {"0.2 s behind, one picture in three, the others up to 0.1 s more", [](int i) { return 0.2 + 0.05 * (i % 3); }, 0.2},
        {"one picture in twenty late by 0.25 s", [](int i) { return i % 20 == 0 ? -0.25 : 0.15; }, 0.15},
        {"one picture in five late", [](int i) { return i % 5 == 0 ? -0.05 : 0.15; }, 0},
        {"on time", [](int) { return 0.0; }, 0},
        {"late", [](int) { return -0.1; }, 0},
    };
    for (const auto& row : cases) {
        media::StandingDelay delay(1);
        const Moves moves = readings(delay, 150, row.backlog);
        EXPECT_NEAR(moves.total, row.moved, 1e-9) << row.name;
        EXPECT_FALSE(moves.early) << row.name << ": moved before a whole second was seen";
    }
}

TEST(StandingDelayTest, AResetStartsTheSecondAfresh) {
    media::StandingDelay delay(1);
    for (int index = 0; index < 20; ++index) EXPECT_EQ(delay.note(100 + index / 30.0, 0.3), 0);
    delay.reset();  // the clock was set anew two thirds into the second
    for (int index = 20; index < 50; ++index) EXPECT_EQ(delay.note(100 + index / 30.0, 0.3), 0) << index;
    EXPECT_NEAR(delay.note(100 + 50 / 30.0, 0.3), 0.3, 1e-9);
}
