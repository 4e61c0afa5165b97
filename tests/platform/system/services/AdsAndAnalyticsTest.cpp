/*
 * Tests the shared Ads and Analytics instances on the manual clock of ManualClockTest. Ads answers
 * start and banner loads on a later turn of the loop. Each banner load answers with the result set
 * for testing when it was requested, and requests are tallied per ad unit. Analytics accepts
 * configure once and throws std::logic_error on a second call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/system/Ads.h"
#include "platform/system/Analytics.h"
#include "tests/support/ManualClockTest.h"

using testing::ElementsAre;
using testing::Pair;

namespace {

class AdsTest : public ManualClockTest {
protected:
};

TEST_F(AdsTest, StartAnswersOnTheMainQueueAndCrashReportingCanBeSwitchedOff) {
    auto& ads = sys::Ads::shared();
    bool ready = false;
    ads.start([&] { ready = true; });
    ads.setCrashReportingEnabled(false);
    // The start completion is not called inline, so ready is still false until the loop runs.
    EXPECT_FALSE(ready);
    loop().runUntilIdle();

    EXPECT_TRUE(ready);
    EXPECT_TRUE(ads.isStarted());
    EXPECT_FALSE(ads.isCrashReportingEnabled());
}

TEST_F(AdsTest, BannerRequestsAreRecordedAndAnsweredAsSet) {
    auto& ads = sys::Ads::shared();
    ads.start(nullptr);
    std::vector<sys::AdLoadResult> results;
    // Each load takes the result set at the moment it is requested. The default result set next
    // makes banner-main answer as loaded, as results[1] checks.
    ads.setLoadResultForTesting({false, "No fill"});
    ads.loadBanner("banner-watch", [&](const sys::AdLoadResult& result) { results.push_back(result); });
    ads.setLoadResultForTesting({});
    ads.loadBanner("banner-main", [&](const sys::AdLoadResult& result) { results.push_back(result); });
    loop().runUntilIdle();

    // ElementsAre is order-sensitive, so the tally lists banner-main before banner-watch although
    // banner-watch was requested first.
    EXPECT_THAT(ads.bannerRequests(), ElementsAre(Pair("banner-main", 1u), Pair("banner-watch", 1u)));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].loaded);
    EXPECT_EQ(results[0].error, "No fill");
    EXPECT_TRUE(results[1].loaded);

    // A banner asks again at every drawing: each unit is counted, not kept once a request.
    for (int i = 0; i < 1000; ++i) ads.loadBanner("banner-main", nullptr);
    EXPECT_THAT(ads.bannerRequests(), ElementsAre(Pair("banner-main", 1001u), Pair("banner-watch", 1u)));
}

TEST(AnalyticsTest, ConfiguresOnce) {
    auto& analytics = sys::Analytics::shared();
    // Resets first, since a configure left on the shared instance by an earlier test would make
    // this one throw.
    analytics.resetForTesting();
    analytics.configure();
    EXPECT_TRUE(analytics.isConfigured());
    EXPECT_THROW(analytics.configure(), std::logic_error);
    analytics.resetForTesting();
}

}  // namespace
