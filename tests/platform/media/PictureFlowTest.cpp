/*
 * Checks PictureFlow's moving() verdict against counts of pictures noted over time. The first test
 * builds quarter-second readings from a rate function for each table row. The second checks that
 * sparse readings, a count that falls back, and reset() each leave the flow not moving.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/media/PictureFlow.h"

namespace {

// Readings every quarter second for `seconds`, of a count that grows as the rate says.
media::PictureFlow readings(double seconds, const std::function<double(double)>& picturesAt) {
    media::PictureFlow flow;
    // Times start at 100, not zero. The small epsilon keeps the reading at exactly `seconds`
    // inside the loop, and each count is truncated to whole pictures.
    for (double time = 0; time <= seconds + 1e-9; time += 0.25) flow.note(100 + time, uint64_t(picturesAt(time)));
    return flow;
}

struct Case {
    const char* name;
    double seconds;
    std::function<double(double)> picturesAt;
    bool moving;
};

}  // namespace

TEST(PictureFlowTest, PicturesMoveWhenEachSecondOfFiveBringsFive) {
    const Case cases[] = {
        {"24 a second", 6, [](double t) { return 24 * t; }, true},
        {"5 a second", 6, [](double t) { return 5 * t + 0.001; }, true},
        {"4 a second", 6, [](double t) { return 4 * t; }, false},
        {"a first picture, then nothing", 6, [](double) { return 1; }, false},
        {"only 4 s of readings", 4, [](double t) { return 24 * t; }, false},
        {"a 1.5 s stall inside the window", 8, [](double t) { return t < 4 ? 24 * t : t < 5.5 ? 96 : 24 * (t - 1.5); }, false},
        {"a burst after a pause", 8, [](double t) { return t < 7 ? 1 : 200; }, false},
        {"a stall before the window", 12, [](double t) { return t < 4 ? 24 * t : t < 6 ? 96 : 96 + 24 * (t - 6); }, true},
    };
    for (const auto& row : cases) EXPECT_EQ(readings(row.seconds, row.picturesAt).moving(), row.moving) << row.name;
}

TEST(PictureFlowTest, ReadingsFarApartOrAFreshCountStartOver) {
    media::PictureFlow flow;
    flow.note(0, 0);
    flow.note(3, 72);
    flow.note(6, 144);
    EXPECT_FALSE(flow.moving()) << "seconds without a reading are not known to move";

    // Quarter-second readings at 24 a second from 6.25 to 12, so the last count noted is 288.
    for (double time = 6.25; time <= 12; time += 0.25) flow.note(time, uint64_t(24 * time));
    ASSERT_TRUE(flow.moving());
    // The count falls from 288 to 3.
    flow.note(12.25, 3);  // a new player counts from zero
    EXPECT_FALSE(flow.moving());
    flow.reset();
    EXPECT_FALSE(flow.moving());
}
