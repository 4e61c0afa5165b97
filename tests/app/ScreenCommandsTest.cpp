// The roads a person walks with `--commands`, on the application's real screens and storyboard:
// every press is a touch at the control's centre, so a control a finger cannot reach fails.
#include <gtest/gtest.h>

#include "account/AccountState.h"
#include "account/AdController.h"
#include "account/Login.h"
#include "account/Registration.h"
#include "core/QZLocalizationSystem.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TableView.h"
#include "account/LanguagesVC.h"
#include "account/Menu.h"
#include "platform/ui/Button.h"
#include "platform/ui/ShareSheet.h"
#include "recordings/EventLog.h"
#include "recordings/MyVideos.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/app/CommandsFile.h"
#include "tests/support/Press.h"

namespace {

class HomeCommandsTest : public AppScreensTest {
protected:
    void SetUp() override {
        AppScreensTest::SetUp();
        pastFirstStart();
        http->respond(MainVC::kCameraListEndpoint, {.body = R"({"data":[]})"});
    }

    void open() {
        launchHome();
        settle();
        commands = std::make_unique<CommandsFile>(window);
    }

    // The screen the person sees: the top of the stacks, through every presented screen.
    std::shared_ptr<ui::ViewController> front() const {
        std::shared_ptr<ui::ViewController> screen = navigation;
        while (true) {
            if (auto stack = std::dynamic_pointer_cast<ui::NavigationController>(screen); stack && !stack->presentedViewController()) {
                screen = stack->topViewController();
            }
            auto shown = screen->presentedViewController();
            if (!shown) return screen;
            screen = shown;
        }
    }
    template <typename Screen>
    bool inFront() const {
        return std::dynamic_pointer_cast<Screen>(front()) != nullptr;
    }

    std::unique_ptr<CommandsFile> commands;
};

TEST_F(HomeCommandsTest, TheCameraListTheMenuItsRowsAndTheWaysBackAreWalkedByTouches) {
    open();
    struct Step {
        const char* command;
        bool (HomeCommandsTest::*shows)() const;
    } steps[] = {
        {"cameras", &HomeCommandsTest::inFront<MainVC>},
        {"menu", &HomeCommandsTest::inFront<Menu>},
        {"menu recordings", &HomeCommandsTest::inFront<MyVideos>},
        {"back", &HomeCommandsTest::inFront<Menu>},
        {"menu events", &HomeCommandsTest::inFront<EventLog>},
        // The event history closes by dismissal, which takes the menu's stack with it.
        {"back", &HomeCommandsTest::inFront<MainVC>},
        {"menu language", &HomeCommandsTest::inFront<LanguagesVC>},
        {"back", &HomeCommandsTest::inFront<Menu>},
        {"back", &HomeCommandsTest::inFront<MainVC>},
        {"events", &HomeCommandsTest::inFront<EventLog>},
        {"back", &HomeCommandsTest::inFront<MainVC>},
        {"back", &HomeCommandsTest::inFront<HomeVC>},
        // From the home screen the menu opens straight on a row.
        {"menu recordings", &HomeCommandsTest::inFront<MyVideos>},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_EQ(commands->run(step.command), "done");
        settle();
        EXPECT_TRUE((this->*step.shows)()) << typeid(*front()).name();
    }
}

// The share sheet that the camera list's share icon opens goes with `back`, as with its Cancel.
TEST_F(HomeCommandsTest, BackLeavesTheShareSheet) {
    open();
    ASSERT_EQ(commands->run("cameras"), "done");
    settle();
    auto list = std::dynamic_pointer_cast<MainVC>(front());
    ASSERT_TRUE(list);
    ASSERT_TRUE(press(list->shareAppButton()));
    settle();
    ASSERT_TRUE(inFront<ui::ShareSheet>());
    ASSERT_EQ(commands->run("back"), "done");
    settle();
    EXPECT_TRUE(inFront<MainVC>()) << typeid(*front()).name();
}

// The demo's third phone: its filled lists, a row's action sheet, the camera list's editing, a
// language chosen from the chooser, and the sign-in and sign-up screens, each reached by touches.
TEST_F(HomeCommandsTest, ListRowsEditingLanguagesAndTheAccountScreensAreWalkedByTouches) {
    AccountState::storeSignedIn("42", "guest@zorvik.example", false);
    http->respond(MainVC::kCameraListEndpoint,
                  {.body = R"({"data":[{"code":"ABCD2345","title":"Hall","online":"1"},)"
                           R"({"code":"WXYZ6789","title":"Garden","online":"0","last_online_ago":"3600"}]})"});
    http->respond("get_videos_list.php",
                  {.body = R"({"code":"0","data":[{"filename":"clip-1.mp4","created":"2024-05-10 12:34:56","code":"ABCD2345"}]})"});
    open();
    const auto list = [this] { return std::dynamic_pointer_cast<MainVC>(front()); };
    ASSERT_EQ(commands->run("cameras"), "done");
    settle();
    ASSERT_NE(list(), nullptr);
    ASSERT_EQ(commands->run("edit"), "done");
    EXPECT_TRUE(list()->mainTable()->isEditing());
    ASSERT_EQ(commands->run("edit"), "done");

    struct Step {
        const char* command;
        bool (HomeCommandsTest::*shows)() const;
    } steps[] = {
        {"menu language", &HomeCommandsTest::inFront<LanguagesVC>},
        {"language zh-Hant", &HomeCommandsTest::inFront<Menu>},
        {"menu language", &HomeCommandsTest::inFront<LanguagesVC>},
        {"language en", &HomeCommandsTest::inFront<Menu>},
        {"menu recordings", &HomeCommandsTest::inFront<MyVideos>},
        {"row 1", &HomeCommandsTest::inFront<MyVideos>},
        {"row 1", &HomeCommandsTest::inFront<ui::AlertController>},
        {"choose Cancel", &HomeCommandsTest::inFront<MyVideos>},
        {"hold 1", &HomeCommandsTest::inFront<MyVideos>},
        {"choose Select", &HomeCommandsTest::inFront<MyVideos>},
        {"choose Done", &HomeCommandsTest::inFront<MyVideos>},
        {"row 1", &HomeCommandsTest::inFront<ui::AlertController>},
        {"back", &HomeCommandsTest::inFront<MyVideos>},
        {"back", &HomeCommandsTest::inFront<MyVideos>},
        {"back", &HomeCommandsTest::inFront<Menu>},
        {"sign-in", &HomeCommandsTest::inFront<Login>},
        {"sign-up", &HomeCommandsTest::inFront<Registration>},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        ASSERT_EQ(commands->run(step.command), "done");
        settle();
        EXPECT_TRUE((this->*step.shows)()) << typeid(*front()).name();
        const std::string command = step.command;
        if (command == "choose Select" || command == "choose Done") {
            EXPECT_EQ(std::dynamic_pointer_cast<MyVideos>(front())->inSelectMode(), command == "choose Select");
        }
        if (command == "language zh-Hant") {
            EXPECT_EQ(QZLocalizationSystem::sharedInstance().getLanguage(), "zh-Hant");
        }
    }
    EXPECT_EQ(commands->run("row 0"), "failed: no row 0");
    EXPECT_EQ(commands->run("choose Nowhere"), "failed: no reachable button \"Nowhere\" within 10 s");
}

TEST_F(HomeCommandsTest, AHiddenOrCoveredControlFailsTheCommandAndNothingOpens) {
    open();
    home->menuButton()->setHidden(true);
    EXPECT_EQ(commands->run("menu"), "failed: no reachable menu button on the home screen or the camera list within 10 s (hidden)");
    home->menuButton()->setHidden(false);

    // A view laid over the monitor card takes the finger.
    auto cover = std::make_shared<ui::View>(home->watchButton()->convertRect(home->watchButton()->bounds(), home->view().get()));
    home->view()->addSubview(cover);
    EXPECT_EQ(commands->run("cameras"), "failed: no reachable monitor card within 10 s (covered by a ui::View)");
    EXPECT_TRUE(inFront<HomeVC>());

    EXPECT_EQ(commands->run("menu nowhere"), "failed: no menu row nowhere");
    EXPECT_EQ(commands->run("events"), "failed: no camera list within 10 s");
}

// The ad pops up over the home screen or the camera list as either appears; its close button
// shows 3 s later, and until it is closed the screen under it cannot be worked.
TEST_F(HomeCommandsTest, TheAdIsClosedByItsCloseButtonOnceItShows) {
    settings().setShowAdsPopup(true);
    settings().setShowAdsPopupClick(2);
    defaults().setInteger(1, "toShowAd");
    launchHome();
    commands = std::make_unique<CommandsFile>(window);
    ASSERT_TRUE(inFront<AdController>());
    EXPECT_EQ(commands->run("close-ad", 2.8), "") << "no close button to press before 3 s";
    EXPECT_TRUE(inFront<AdController>());
    // The same command goes on waiting for the button.
    loop().advance(0.5);
    settle();
    EXPECT_TRUE(inFront<HomeVC>());

    // The second appearance since: the camera list's.
    ASSERT_EQ(commands->run("cameras"), "done");
    settle();
    ASSERT_TRUE(inFront<AdController>());
    EXPECT_EQ(commands->run("events"), "failed: no camera list within 10 s");
    ASSERT_EQ(commands->run("close-ad"), "done");
    settle();
    EXPECT_TRUE(inFront<MainVC>());
}

}  // namespace
