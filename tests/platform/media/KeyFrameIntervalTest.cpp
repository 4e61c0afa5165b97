/*
 * Feeds twelve pictures through KeyFrameInterval at a given rate and collects which ones it makes
 * key pictures. The first picture is always key, and after that a limit on picture count or on
 * elapsed seconds, whichever comes first, counted from the last key picture. A forced key picture
 * restarts that count.
 */
#include "platform/media/KeyFrameInterval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Case {
    const char* name;
    int64_t maxFrames;
    double maxDuration;
    double picturesPerSecond;
    std::vector<int> forced;     // pictures the caller forces
    std::vector<int> expected;   // key pictures among the first 12 (from 0)
};

TEST(KeyFrameIntervalTest, KeyFramesComeFirstThenByCountOrDurationFromTheLastOne) {
    // On the slow camera, 2 pictures a second hit the 1 s limit every 2 pictures, long before the
    // count of 30. With both limits at zero, only picture 0 is key.
    const Case cases[] = {
        {"count alone", 4, 0, 30, {}, {0, 4, 8}},
        {"count, pictures at their rate", 5, 1, 30, {}, {0, 5, 10}},
        {"duration first on a slow camera", 30, 1, 2, {}, {0, 2, 4, 6, 8, 10}},
        {"duration alone, 2 s at 2 a second", 0, 2, 2, {}, {0, 4, 8}},
        {"a forced one restarts the count", 4, 0, 30, {2}, {0, 2, 6, 10}},
        {"no limits: the first alone", 0, 0, 30, {}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media::KeyFrameInterval interval;
        interval.setMaxFrames(c.maxFrames);
        interval.setMaxDuration(c.maxDuration);
        std::vector<int> keys;
        for (int picture = 0; picture < 12; ++picture) {
            const bool forced = std::find(c.forced.begin(), c.forced.end(), picture) != c.forced.end();
            // Picture i is stamped at 10 + i / rate seconds. At 2 a second, picture 4 is at 12 s,
            // 2 s after picture 0.
            if (interval.keyFrameAt(10 + picture / c.picturesPerSecond, forced)) keys.push_back(picture);
        }
        EXPECT_EQ(keys, c.expected);
    }
}

}  // namespace
