// The language chooser: its rows, the switch it makes, and how it closes in either place.
#include "account/LanguagesVC.h"
#include "account/Menu.h"
#include "tests/account/accountscreens/AccountScreensFixture.h"
#include "tests/support/Press.h"
#include "tests/support/look/ScreenLook.h"

namespace {

class LanguagesVCTest : public AccountScreensFixture {
protected:
    void SetUp() override {
        AccountScreensFixture::SetUp();
        // Records the object of each language-update notification, to check who posted it and how
        // many times.
        base::NotificationCenter::defaultCenter().addObserver(
            this, LanguagesVC::kUpdateLanguageNotification, nullptr, nullptr,
            [this](const base::Notification& note) { updates.push_back(note.object); });
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        AccountScreensFixture::TearDown();
    }

    // Opens the chooser the way the menu's changeLanguage does: pushed on the navigation stack
    // above the menu.
    std::shared_ptr<LanguagesVC> openFromMenu() {
        auto menu = showInNavigation<Menu>(Menu::kStoryboardIdentifier);
        menu->changeLanguage();
        settle();
        return std::dynamic_pointer_cast<LanguagesVC>(navigation->topViewController());
    }

    std::vector<const void*> updates;
};

TEST_F(LanguagesVCTest, ListsTheTwentyThreeLanguagesInOrder) {
    auto chooser = openFromMenu();
    ASSERT_TRUE(chooser);
    // The row count and both parallel lists must agree. Index 5 and the two ends pin the order.
    ASSERT_EQ(chooser->tableView()->numberOfRows(0), 23);
    ASSERT_EQ(chooser->languageKeys().size(), chooser->languages().size());
    EXPECT_EQ(chooser->languageKeys().front(), "en");
    EXPECT_EQ(chooser->languages()[5], "العربية 🇦🇪");
    EXPECT_EQ(chooser->languageKeys().back(), "zh-Hant");
    EXPECT_EQ(chooser->languages().back(), "🇨🇳 中文");
    auto cell = std::dynamic_pointer_cast<QZChooseLanguageCell>(chooser->cellForRow(*chooser->tableView(), {0, 1}));
    EXPECT_EQ(cell->titleLabel()->text(), "🇫🇷 Français");
    // The title shows its key because the fixture has no string tables.
    EXPECT_EQ(chooser->titleLabel()->text(), "language.title");
}

TEST_F(LanguagesVCTest, ChoiceSwitchesTellsAndPops) {
    auto chooser = openFromMenu();
    chooser->tableView()->scrollToRow({0, 22});  // the last row lies below the screen's end
    ASSERT_TRUE(press(chooser->tableView()->cellForRow({0, 22})));
    settle();
    EXPECT_EQ(QZUserSettingsManager::sharedInstance().currentLanguage(), "zh-Hant");
    // Exactly one notification, with the chooser itself as its object.
    EXPECT_EQ(updates, std::vector<const void*>{chooser.get()});
    // Popped back, leaving only the menu.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    // The language in use again: still announced and closed.
    chooser = openFromMenu();
    chooser->tableView()->scrollToRow({0, 22});
    press(chooser->tableView()->cellForRow({0, 22}));
    settle();
    EXPECT_EQ(QZUserSettingsManager::sharedInstance().currentLanguage(), "zh-Hant");
    EXPECT_EQ(updates.size(), 2u);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

// Two rounds run in one test: first a row is chosen, then the close button is pressed. Both must
// dismiss the popover, but only the choice switches the language and notifies.
TEST_F(LanguagesVCTest, PopoverIsDismissedAfterAChoiceOrOnClose) {
    auto list = std::make_shared<ui::ViewController>();
    window->setRootViewController(list);
    for (bool choose : {true, false}) {
        SCOPED_TRACE(choose);
        auto chooser = std::dynamic_pointer_cast<LanguagesVC>(
            ui::Storyboard::main()->instantiateViewController(LanguagesVC::kPopoverIdentifier));
        EXPECT_EQ(chooser->modalPresentationStyle(), ui::PresentationStyle::popover);
        EXPECT_EQ(chooser->preferredContentSize(), (ui::Size{120, 264}));
        list->present(chooser, false);
        settle();
        if (choose) {
            press(chooser->tableView()->cellForRow({0, 2}));
        } else {
            ASSERT_TRUE(press(chooser->closeButton()));
        }
        settle();
        EXPECT_EQ(list->presentedViewController(), nullptr);
    }
    // The language is the one set by row 2, and the close round left it unchanged.
    EXPECT_EQ(QZUserSettingsManager::sharedInstance().currentLanguage(), "es");
    EXPECT_EQ(updates.size(), 1u);
}

// In the camera list's small popover every name shows whole, on one line beside its flag in a
// smaller type, and so do the title and the close button.
TEST_F(LanguagesVCTest, ThePopoverShowsEveryNameWhole) {
    auto list = std::make_shared<ui::ViewController>();
    window->setRootViewController(list);
    auto chooser = std::dynamic_pointer_cast<LanguagesVC>(
        ui::Storyboard::main()->instantiateViewController(LanguagesVC::kPopoverIdentifier));
    list->present(chooser, false);
    settle();
    // The popover's view takes exactly the 120 by 264 size it asks for.
    ASSERT_EQ(chooser->view()->bounds().size, (ui::Size{120, 264}));
    EXPECT_TRUE(screen_look::isSeenAndReadable(*chooser->titleLabel()));
    EXPECT_TRUE(screen_look::areApart(*chooser->titleLabel(), *chooser->closeButton()));
    screen_look::keepPicture(*window, "language-popover");
    auto again = chooser;
    for (int row = 0; row < 23; ++row) {
        // Each row is scrolled to and laid out before its cell is fetched, since rows below the
        // popover's end must be brought on screen first.
        again->tableView()->scrollToRow({0, row});
        again->view()->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<QZChooseLanguageCell>(again->tableView()->cellForRow({0, row}));
        ASSERT_TRUE(cell) << row;
        EXPECT_TRUE(screen_look::textIsWhole(*cell->titleLabel())) << row;
        EXPECT_EQ(cell->titleLabel()->drawnLayout().lines.size(), 1u) << cell->titleLabel()->text();
        // The smaller type must still be at least 11 points.
        EXPECT_GE(cell->titleLabel()->font().size, 11) << cell->titleLabel()->text();
    }
}

}  // namespace
