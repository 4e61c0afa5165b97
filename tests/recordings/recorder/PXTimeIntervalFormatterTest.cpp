// The time text shared by the recorder, its playback bar and the crop handles.
#include <gtest/gtest.h>

#include "recordings/recorder/PXTimeIntervalFormatter.h"

namespace {

TEST(PXTimeIntervalFormatterTest, MinutesAndSecondsBelowAnHourThenHoursUnwrapped) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},         {59.9, "00:59"},      {65, "01:05"},       {3599, "59:59"},
        {3600, "01:00:00"},   {3725.5, "01:02:05"}, {90000, "25:00:00"}, {-5, "00:-5"},
        {-0.5, "00:00"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(PXTimeIntervalFormatter::timeStringForTimeInterval(seconds), expected) << seconds;
    }
}

}  // namespace
