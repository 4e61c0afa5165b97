// The camera screen's lock, as a person works it with `--commands`: a touch on the lock button,
// then a slide of the overlay's knob to the end of its track.
#include <gtest/gtest.h>

#include "tests/app/CommandsFile.h"
#include "tests/camera/screen/StreamVCFixture.h"

namespace {

using CameraCommandsTest = StreamVCTest;

TEST_F(CameraCommandsTest, TheLockButtonLocksAndASlideOfTheKnobUnlocks) {
    openPublishingScreen();
    CommandsFile commands(window);
    EXPECT_EQ(commands.run("unlock"), "failed: no reachable slide knob on the camera screen within 10 s") << "nothing to unlock yet";

    ASSERT_EQ(commands.run("lock"), "done");
    EXPECT_FALSE(screen->lockView()->isHidden());
    ASSERT_EQ(commands.run("unlock"), "done");
    EXPECT_TRUE(screen->lockView()->isHidden());
    loop().runUntilIdle();
    EXPECT_EQ(phone.requestPaths().back(), "send_locked.php?code=ABCD2345&is_locked=0");
}

}  // namespace
