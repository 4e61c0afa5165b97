// Opening the monitor from outside the screens; the opened screen itself is covered end to end.
#include <gtest/gtest.h>

#include "monitor/MonitorRole.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

using MonitorRoleTest = WatchVCTest;

TEST_F(MonitorRoleTest, RefusesABadCodeAndAWindowWithoutAStack) {
    EXPECT_FALSE(openMonitorScreen(window, "ABCD 234"));
    EXPECT_TRUE(journalHas("mon_code_refused"));
    EXPECT_EQ(navigation->topViewController(), rootScreen);

    auto bare = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    bare->setRootViewController(std::make_shared<ui::ViewController>());
    EXPECT_FALSE(openMonitorScreen(bare, "ABCD2345"));
}

}  // namespace
