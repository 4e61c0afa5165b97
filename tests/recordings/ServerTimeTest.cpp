#include "recordings/ServerTime.h"

#include "tests/recordings/RecordingsFixture.h"

using ServerTimeTest = RecordingsTest;

// POSIX zone texts count west as positive: "UTC-1" is one hour ahead of UTC.
TEST_F(ServerTimeTest, ShowsTheServiceTimeInThePhonesZone) {
    struct Case {
        const char* zone;
        const char* created;
        const char* shown;
    } cases[] = {
        {"UTC-1", "2024-12-30 23:30:00", "23:30 30.12.2024"},
        {"UTC0", "2024-12-30 23:30:00", "22:30 30.12.2024"},
        // The last week of December belongs to the next week-based year; the calendar year is shown.
        {"UTC0", "2025-01-01 00:30:00", "23:30 31.12.2024"},
        {"UTC-3", "2024-03-31 01:59:59", "03:59 31.03.2024"},
        {"UTC0", "2024-02-29 10:00:00", "09:00 29.02.2024"},
        // A zone with daylight saving: the service's zone has none.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-07-01 12:00:00", "13:00 01.07.2024"},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(ServerTime::localDisplay(c.created), c.shown) << c.zone << " " << c.created;
    }
}

TEST_F(ServerTimeTest, AStampThatCannotBeReadShowsNothing) {
    useZone("UTC0");
    for (const char* created :
         {"", "2024-12-30", "2024-12-30T23:30:00", "2024-12-30 23:30", "2024-13-01 10:00:00", "2024-02-30 10:00:00",
          "2023-02-29 10:00:00", "2024-12-30 24:00:00", "2024-12-30 23:30:00 ", "abcd-ef-gh ij:kl:mn"}) {
        EXPECT_EQ(ServerTime::localDisplay(created), "") << created;
    }
}
