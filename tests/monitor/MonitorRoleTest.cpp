// Opening the monitor from outside the screens, and the status line a monitor process prints; the
// opened screen itself is covered end to end.
#include <gtest/gtest.h>

#include "monitor/MonitorRole.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

class MonitorRoleTest : public WatchVCTest {
protected:
    // The shown screen's player delivers 10 pictures a second for `seconds`.
    void playPictures(double seconds) {
        for (int tenth = 0; tenth < int(seconds * 10); ++tenth) {
            player->surface()->put(media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 36));
            loop().advance(0.1);
        }
    }
    std::vector<std::string> statusLines() const {
        std::vector<std::string> lines;
        for (const auto& line : phone.logLines()) {
            if (line.starts_with("[monitor] frames=")) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(MonitorRoleTest, RefusesABadCodeAndAWindowWithoutAStack) {
    EXPECT_FALSE(openMonitorScreen(window, "ABCD 234"));
    EXPECT_TRUE(phone.journalHas("mon_code_refused"));
    EXPECT_EQ(navigation->topViewController(), phone.root);

    auto bare = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    bare->setRootViewController(std::make_shared<ui::ViewController>());
    EXPECT_FALSE(openMonitorScreen(bare, "ABCD2345"));
}

// Over a screen with no road to the camera list (a screen the person opened while the launch was
// still signing in), the monitor for the code is pushed over it, and Back returns to it.
TEST_F(MonitorRoleTest, OverAScreenWithoutARoadToTheListTheMonitorOpensOnTopOfIt) {
    ui::Storyboard::main()->registerViewController(WatchVC::kStoryboardIdentifier, [this] {
        player = std::make_shared<ScriptedRtmpPlayer>();
        return std::make_shared<WatchVC>(WatchVCServices{.player = player, .talkSession = talkSessions});
    });
    const auto personsScreen = std::make_shared<ui::ViewController>();
    navigation->pushViewController(personsScreen, false);

    screen = openMonitorScreen(window, "abcd2345");
    ASSERT_TRUE(screen);
    loop().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_EQ(player->inputAddress(), std::string(kRtmpBase) + "/ABCD2345");
    ASSERT_TRUE(screen->backButton());
    press(screen->backButton());
    loop().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), personsScreen);
}

// A tapped alert pops the stack to its root and pushes a new monitor screen for the alert's camera:
// the status line goes on with that screen, whose picture has to move anew.
TEST_F(MonitorRoleTest, TheStatusLineFollowsTheMonitorScreenAnAlertOpens) {
    openScreen(kCode);
    playLive();
    reportMonitorStatus(window, 1);
    playPictures(6);
    ASSERT_FALSE(statusLines().empty());
    EXPECT_NE(statusLines().back().find(" via=rtmp moving=1 "), std::string::npos) << statusLines().back();
    EXPECT_NE(statusLines().back().find(" title=ABCD2345 "), std::string::npos) << statusLines().back();

    navigation->popToRootViewController(false);
    openScreen("WXYZ6789");
    playLive();
    const size_t before = statusLines().size();
    playPictures(1);
    ASSERT_GT(statusLines().size(), before) << "no status line of the new screen";
    EXPECT_NE(statusLines().back().find(" title=WXYZ6789 "), std::string::npos) << statusLines().back();
    EXPECT_NE(statusLines().back().find(" moving=0 "), std::string::npos) << "one second of pictures\n" << statusLines().back();
    playPictures(5);
    EXPECT_NE(statusLines().back().find(" via=rtmp moving=1 "), std::string::npos) << statusLines().back();
}

}  // namespace
