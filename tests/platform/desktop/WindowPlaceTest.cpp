// Where a new phone window opens among the other phones' windows on a 1280 x 1024 display: a
// window of 390 x 844 pixels in openbox's frame (1 pixel at the sides, 22 above, 5 below) takes
// 392 x 871.
#include <gtest/gtest.h>

#include <vector>

#include "platform/desktop/WindowPlace.h"

namespace {

using desktop::WindowPlace;

TEST(WindowPlaceTest, TheCentreIfFreeElseBesideAnotherWindowElseAStepFromTheFirst) {
    const WindowPlace::Area usable{0, 0, 1280, 1024};
    const WindowPlace::Frame frame{1, 22, 1, 5};
    const struct {
        const char* what;
        std::vector<WindowPlace::Area> others;
        int x, y;
    } cases[] = {
        {"no other window: centred", {}, 444, 76},
        {"one at the centre: to its right", {{444, 76, 392, 871}}, 844, 76},
        {"one to the right of the centre: centred", {{880, 76, 392, 871}}, 444, 76},
        {"one right of the centre with no room past it: to its left", {{700, 76, 392, 871}}, 300, 76},
        {"one lower down: beside it, its top kept on the display", {{444, 300, 392, 871}}, 844, 153},
        {"the display full: a step down and right of the first", {{0, 0, 640, 1024}, {640, 0, 640, 1024}}, 40, 40},
    };
    for (const auto& c : cases) {
        const auto corner = WindowPlace::firstFree(390, 844, frame, usable, c.others);
        EXPECT_EQ(corner.x, c.x) << c.what;
        EXPECT_EQ(corner.y, c.y) << c.what;
    }
}

}  // namespace
