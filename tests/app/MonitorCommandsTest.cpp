// The monitor screen's settings screens and its voice-message recorder, as a person opens and
// leaves them with `--commands`, on the application's storyboard.
#include <gtest/gtest.h>

#include "account/VideoInstructionViewController.h"
#include "app/StoryboardTable.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MotionSettings.h"
#include "monitor/SendSound.h"
#include "platform/system/PushService.h"
#include "platform/ui/Storyboard.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "platform/ui/NavigationController.h"
#include "tests/app/CommandsFile.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

class MonitorCommandsTest : public WatchVCTest {
protected:
    void SetUp() override {
        WatchVCTest::SetUp();
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
        StoryboardTable::registerScreens(*ui::Storyboard::main());
    }

    // The screen on top of the monitor's stack, or the one it presents.
    std::shared_ptr<ui::ViewController> front() const {
        auto top = navigation->topViewController();
        auto shown = top->presentedViewController();
        auto stack = std::dynamic_pointer_cast<ui::NavigationController>(shown);
        return stack ? stack->topViewController() : shown ? shown : top;
    }
};

TEST_F(MonitorCommandsTest, EachSettingsScreenAndTheRecorderOpenAndCloseByTouches) {
    window->setSafeAreaInsets({0, 0, 0, 0});
    openScreen(kCode, [](WatchVC& monitor) { monitor.setStoryboard(ui::Storyboard::main(), WatchVC::kStoryboardIdentifier); });
    playLive();
    CommandsFile commands(window);
    struct Case {
        const char* command;
        bool (*opened)(const std::shared_ptr<ui::ViewController>&);
    } cases[] = {
        {"settings motion", [](const auto& s) { return std::dynamic_pointer_cast<MotionSettings>(s) != nullptr; }},
        {"settings sound", [](const auto& s) { return std::dynamic_pointer_cast<MotionSettings>(s) != nullptr; }},
        {"settings brightness", [](const auto& s) { return std::dynamic_pointer_cast<BrightnessSettings>(s) != nullptr; }},
        {"settings melodies", [](const auto& s) { return std::dynamic_pointer_cast<SendSound>(s) != nullptr; }},
        {"recorder", [](const auto& s) { return std::dynamic_pointer_cast<PXAudioRecorderViewController>(s) != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(commands.run(c.command), "done");
        loop().advance(1);
        EXPECT_TRUE(c.opened(front())) << typeid(*front()).name();
        ASSERT_EQ(commands.run("back"), "done");
        loop().advance(1);
        EXPECT_EQ(front(), screen);
    }
    EXPECT_EQ(commands.run("settings volume"), "failed: no settings volume");
}

// The record item and "Send" are pressed where the recorder's bars draw them.
TEST_F(MonitorCommandsTest, AVoiceMessageIsRecordedAndSentByTouchesOnTheRecordersBars) {
    window->setSafeAreaInsets({0, 0, 0, 0});
    http->respond("upload_audio.php", {.statusCode = 200, .body = "ok"});
    openScreen(kCode, [](WatchVC& monitor) { monitor.setStoryboard(ui::Storyboard::main(), WatchVC::kStoryboardIdentifier); });
    playLive();
    CommandsFile commands(window);
    ASSERT_EQ(commands.run("voice 1"), "done");
    loop().advance(PXAudioRecorderViewController::kBlurAnimation);
    ASSERT_TRUE(loop().runUntil([&] { return !http->requestsTo("upload_audio.php").empty(); }, 10));
    const auto parts = http->requestsTo("upload_audio.php").front().parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_FALSE(parts.front().data.empty());
}

// On a new phone the first start's tutorial video shows over everything, the monitor opened under
// it: the melody command names that screen at once, not the closed panel behind it; once the person
// has skipped the video, the melody plays.
TEST_F(MonitorCommandsTest, AMelodyUnderTheFirstStartsTutorialVideoNamesItAndPlaysOnceItIsSkipped) {
    window->setSafeAreaInsets({0, 0, 0, 0});
    http->respond("set_audio.php", {.statusCode = 200, .body = "ok"});
    phone.root->present(ui::Storyboard::main()->instantiateViewController(VideoInstructionViewController::kStoryboardIdentifier),
                        false);
    openScreen(kCode, [](WatchVC& monitor) { monitor.setStoryboard(ui::Storyboard::main(), WatchVC::kStoryboardIdentifier); });
    loop().advance(6);
    CommandsFile commands(window);
    const ui::Rect panelDown = panelView()->frame();

    const std::string covered = commands.run("melody 3", 2);
    EXPECT_NE(covered.find("failed: "), std::string::npos) << covered;
    EXPECT_NE(covered.find("VideoInstructionViewController"), std::string::npos) << covered;
    EXPECT_EQ(panelView()->frame(), panelDown) << "no touch went through the video to the panel";

    ASSERT_EQ(commands.run("back"), "done");
    EXPECT_EQ(commands.run("melody 3"), "done");
    EXPECT_FALSE(http->requestsTo("set_audio.php").empty()) << "the melody was asked for";
}

}  // namespace
