// The menu as a person reaches it: the bar button of the home screen and of the camera list
// presents the menu's navigation stack, and its rows and sign-in button lead on from there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/AccountStoryboard.h"
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/Menu.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "tests/account/roads/PhoneScreensFixture.h"
#include "tests/support/Press.h"

namespace {

class MenuRoadsTest : public PhoneScreensTest {
protected:
    void SetUp() override {
        PhoneScreensTest::SetUp();
        pastFirstStart();
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
        auto& board = *ui::Storyboard::main();
        AccountStoryboard::registerScreens(board);
        for (const char* elsewhere : {AccountStoryboard::kEventLogIdentifier, AccountStoryboard::kMyVideosIdentifier}) {
            board.registerViewController(elsewhere, [] { return std::make_shared<ui::ViewController>(); });
        }
        http->respond(MainVC::kCameraListEndpoint, {.body = R"({"data":[]})"});
        launchHome();
        settle();
    }

    // Taps the bar button and returns the menu on top of the stack it presented.
    std::shared_ptr<Menu> openMenu(ui::Button& menuButton) {
        EXPECT_TRUE(press(menuButton));
        settle();
        menuStack = std::dynamic_pointer_cast<ui::NavigationController>(navigation->presentedViewController());
        if (!menuStack) return nullptr;
        return std::dynamic_pointer_cast<Menu>(menuStack->topViewController());
    }

    // Every road of the menu ends on its screen, pushed on the menu's stack.
    void walkTheRoads(Menu& menu) {
        const std::vector<std::pair<int, std::string>> rows = {
            {0, AccountStoryboard::kEventLogIdentifier},
            {1, LanguagesVC::kStoryboardIdentifier},
            {4, AccountStoryboard::kMyVideosIdentifier},
        };
        for (const auto& [row, screen] : rows) {
            SCOPED_TRACE(screen);
            ASSERT_TRUE(press(menu.menuTable()->cellForRow({0, row})));
            settle();
            ASSERT_EQ(menuStack->viewControllers().size(), 2u);
            EXPECT_EQ(menuStack->topViewController()->storyboardIdentifier(), screen);
            menuStack->popViewController(false);
            settle();
        }
        ASSERT_TRUE(press(menu.loginButton()));
        settle();
        EXPECT_NE(std::dynamic_pointer_cast<Login>(menuStack->topViewController()), nullptr);
        menuStack->popViewController(false);
        settle();

        ASSERT_TRUE(press(menu.closeButton()));
        settle();
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
    }

    std::shared_ptr<ui::NavigationController> menuStack;
};

TEST_F(MenuRoadsTest, TheHomeScreensMenuButtonLeadsToEveryRoadOfTheMenu) {
    auto menu = openMenu(*home->menuButton());
    ASSERT_NE(menu, nullptr);
    walkTheRoads(*menu);
    EXPECT_EQ(top(), home);
}

TEST_F(MenuRoadsTest, TheCameraListsMenuButtonLeadsToEveryRoadOfTheMenu) {
    ASSERT_TRUE(press(home->watchButton()));
    settle();
    auto list = std::dynamic_pointer_cast<MainVC>(top());
    ASSERT_NE(list, nullptr);
    auto menu = openMenu(*list->menuButton());
    ASSERT_NE(menu, nullptr);
    walkTheRoads(*menu);
    EXPECT_EQ(top(), list);
}

}  // namespace
