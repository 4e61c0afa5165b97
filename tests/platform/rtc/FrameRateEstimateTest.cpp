#include <gtest/gtest.h>

#include <vector>

#include "platform/rtc/FrameRateEstimate.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// The estimate after each stamp of the list.
std::vector<int> estimates(const std::vector<int64_t>& stampsMs) {
    rtc::FrameRateEstimate estimate;
    std::vector<int> rates;
    for (int64_t stamp : stampsMs) rates.push_back(estimate.add(stamp * kMs));
    return rates;
}

std::vector<int64_t> evenStamps(int64_t from, int count, double spacingMs) {
    std::vector<int64_t> stamps;
    for (int index = 0; index < count; ++index) stamps.push_back(from + int64_t(index * spacingMs + 0.5));
    return stamps;
}

TEST(FrameRateEstimateTest, KnownFromTheSecondPicture) {
    EXPECT_EQ(estimates(evenStamps(5000, 4, 1000.0 / 30)), (std::vector<int>{0, 30, 30, 30}));
    EXPECT_EQ(estimates(evenStamps(0, 3, 40)), (std::vector<int>{0, 25, 25}));
}

TEST(FrameRateEstimateTest, StampsThatDoNotMoveOrJumpTellNothing) {
    EXPECT_EQ(estimates({0, 0, 0}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(estimates({100, 90, 3000}), (std::vector<int>{0, 0, 0}));
    // A paused capture keeps its rate.
    EXPECT_EQ(estimates({0, 33, 67, 5067, 5100}), (std::vector<int>{0, 30, 30, 30, 30}));
}

TEST(FrameRateEstimateTest, IgnoresJitterButFollowsAChangeOfRate) {
    // 30 per second with every third stamp 6 ms late: always 30.
    std::vector<int64_t> jittered;
    for (int index = 0; index < 40; ++index) jittered.push_back(index * 100 / 3 + (index % 3 == 2 ? 6 : 0));
    const auto jitteredRates = estimates(jittered);
    for (size_t index = 1; index < jitteredRates.size(); ++index) EXPECT_EQ(jitteredRates[index], 30) << index;
    // 30, then 15 per second: 15 within half a second of the change, never a rate in between.
    auto stamps = evenStamps(0, 30, 1000.0 / 30);
    const auto slower = evenStamps(stamps.back() + 67, 8, 1000.0 / 15);
    stamps.insert(stamps.end(), slower.begin(), slower.end());
    const auto rates = estimates(stamps);
    EXPECT_EQ(rates.back(), 15);
    for (size_t index = 1; index < rates.size(); ++index) EXPECT_TRUE(rates[index] == 30 || rates[index] == 15) << index;
}

}  // namespace
