// The menu: its account block for each kind of account, its rows and where they lead, sign-out,
// and the account deletion with its confirmation, online and offline.
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/Menu.h"
#include "account/MenuCell.h"
#include "platform/system/NotificationPermission.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "tests/account/accountscreens/AccountScreensFixture.h"
#include "tests/support/Press.h"

namespace {

// Opens the menu in its own navigation stack presented over a bare home screen. The placeholder
// screens registered in SetUp give the rows' targets something to push or present.
class MenuTest : public AccountScreensFixture {
protected:
    void SetUp() override {
        AccountScreensFixture::SetUp();
        auto& board = *ui::Storyboard::main();
        // Each of these identifiers yields a plain view controller, so tapping a row that leads
        // there pushes or presents something checkable by identifier.
        for (const char* elsewhere : {AccountStoryboard::kEventLogIdentifier, AccountStoryboard::kMyVideosIdentifier,
                                      Menu::kOnboardingIdentifier}) {
            board.registerViewController(elsewhere, [] { return std::make_shared<ui::ViewController>(); });
        }
    }

    // Writes the four account keys as a successful sign-in would. The id is always "17", which the
    // deletion token is derived from.
    void signInAs(const std::string& email, bool social) {
        defaults().setString("17", DefaultsKey::kUserID);
        defaults().setString(email, DefaultsKey::kUserEmail);
        // A true `social` hides the password-change controls and marks the account as Google or
        // Facebook.
        defaults().setBool(social, DefaultsKey::kIsFBUser);
        defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    }

    std::shared_ptr<Menu> open() {
        // The menu is presented over the home screen in a navigation stack of its own.
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        // Replaces the fixture's navigation controller, so `navigation` refers to the menu's own
        // stack from here on.
        navigation = std::dynamic_pointer_cast<ui::NavigationController>(
            ui::Storyboard::main()->instantiateViewController(Menu::kNavigationIdentifier));
        home->present(navigation, false);
        settle();
        return std::dynamic_pointer_cast<Menu>(navigation->topViewController());
    }

    // Adds one history record inside a write block. The deletion tests count these records to see
    // whether the account's data was emptied.
    void storeCamera(const std::string& code) {
        auto database = store::Database::defaultDatabase();
        database->write([&] {
            auto record = std::make_shared<CodesHistory>();
            record->setCode(code);
            record->setCreated(1);
            database->add(record);
        });
    }
    size_t storedCameras() { return store::Database::defaultDatabase()->objects<CodesHistory>().size(); }

    // Null when nothing, or something other than an alert, is presented by the menu.
    std::shared_ptr<ui::AlertController> shownAlert(Menu& menu) {
        return std::dynamic_pointer_cast<ui::AlertController>(menu.presentedViewController());
    }

    std::shared_ptr<ui::ViewController> home;
};

// The account block shows only when signed in. Password change and its disc hide only for social
// accounts; a guest address is treated like any e-mail account.
TEST_F(MenuTest, AccountBlockForEachKindOfAccount) {
    struct Case {
        const char* name;
        std::function<void()> account;
        bool blockShown;
        bool passwordChangeShown;
    };
    const std::vector<Case> cases = {
        {"nobody", [] {}, false, false},
        {"e-mail account", [&] { signInAs("me@x.com", false); }, true, true},
        {"guest account", [&] { signInAs("6F9619FF@zorvik.localhost", false); }, true, true},
        {"Google or Facebook account", [&] { signInAs("me@gmail.com", true); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset each round so the "nobody" case really starts signed out.
        defaults().setBool(false, DefaultsKey::kUserLoggedIn);
        c.account();
        auto menu = open();
        EXPECT_TRUE(navigation->isNavigationBarHidden());
        EXPECT_EQ(!menu->accountInfo()->isHidden(), c.blockShown);
        if (c.blockShown) {
            EXPECT_EQ(menu->userEmailLabel()->text(), defaults().stringForKey(DefaultsKey::kUserEmail));
            EXPECT_EQ(!menu->changePassword()->isHidden(), c.passwordChangeShown);
            EXPECT_EQ(!menu->passwordDisc()->isHidden(), c.passwordChangeShown);
        }
        // Closing dismisses the whole navigation stack from home.
        ASSERT_TRUE(press(menu->closeButton()));
        settle();
        EXPECT_EQ(home->presentedViewController(), nullptr);
    }
}

TEST_F(MenuTest, RowsFillTheTableAndShowTheChosenLanguage) {
    auto menu = open();
    auto& table = *menu->menuTable();
    // Eight rows, all in section 0.
    ASSERT_EQ(table.numberOfRows(0), 8);
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"event_icon", "menu.event_log"},          {"language_icon", "menu.language"},
        {"help_icon", "menu.help"},                {"tutorial_icon", "menu.tutorial"},
        {"menu_recordedVideos", "menu.recorded_videos"}, {"privacy_icon", "privacy.policy"},
        {"terms_icon", "terms.of.use"},            {"bell_icon", "Turn on notifications"},
    };
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        // The cell is asked of the menu as table data source, not taken from the table's visible
        // cells.
        auto cell = std::dynamic_pointer_cast<MenuCell>(menu->cellForRow(table, {0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(Menu::rows()[row].icon, expected[row].first);
        EXPECT_EQ(cell->titleLabel()->text(), expected[row].second);
        // Only the language row carries a subtitle, the current language's key.
        EXPECT_EQ(cell->subtitleLabel()->text(), row == 1 ? "common.language" : "");
        // Rows share the table height evenly: a table 800 points tall gives rows of 100.
        EXPECT_DOUBLE_EQ(table.rectForRow({0, row}).height(), table.bounds().height() / 8);
    }
}

// Rows 0, 1 and 4 push a screen; rows 2, 5 and 6 open an address. Row 3 presents the onboarding
// screen instead.
TEST_F(MenuTest, RowsLeadWhereTheySay) {
    auto menu = open();
    struct Case {
        int row;
        std::string pushed;  // storyboard identifier of the pushed screen, if any
        std::string opened;  // address opened, if any
    };
    const std::vector<Case> cases = {
        {0, AccountStoryboard::kEventLogIdentifier, ""},
        {1, LanguagesVC::kStoryboardIdentifier, ""},
        {2, "", "mailto:support@zorvik.localhost"},
        {4, AccountStoryboard::kMyVideosIdentifier, ""},
        {5, "", "https://zorvik.localhost/policy.html"},
        {6, "", "https://zorvik.localhost/terms.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // Clears the opened-address record so each case sees only its own address.
        ui::Application::shared().resetForTesting();
        ASSERT_TRUE(press(menu->menuTable()->cellForRow({0, c.row})));
        settle();
        if (!c.pushed.empty()) {
            // Two screens on the stack: the menu and the one just pushed.
            ASSERT_EQ(navigation->viewControllers().size(), 2u);
            EXPECT_EQ(navigation->topViewController()->storyboardIdentifier(), c.pushed);
            // Popped without animation so the next case starts from the menu alone.
            navigation->popViewController(false);
        } else {
            EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{c.opened});
        }
        // The tapped row does not stay selected.
        EXPECT_FALSE(menu->menuTable()->indexPathForSelectedRow());
    }
    press(menu->menuTable()->cellForRow({0, 3}));
    settle();
    ASSERT_TRUE(menu->presentedViewController());
    EXPECT_EQ(menu->presentedViewController()->storyboardIdentifier(), Menu::kOnboardingIdentifier);
}

// The first tap shows the system prompt. Once permission is granted in settings, a tap opens the
// settings page instead and shows no second prompt.
TEST_F(MenuTest, NotificationRowPromptsOnlyWhenNotYetAsked) {
    auto menu = open();
    press(menu->menuTable()->cellForRow({0, 7}));
    // Waits up to five time units for the prompt, since asking is asynchronous.
    ASSERT_TRUE(loop().runUntil([] { return sys::PushService::shared().promptsShown() == 1; }, 5));
    EXPECT_EQ(sys::SettingsOpener::shared().openCount(), 0);

    sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
    press(menu->menuTable()->cellForRow({0, 7}));
    ASSERT_TRUE(loop().runUntil([] { return sys::SettingsOpener::shared().openCount() == 1; }, 5));
    EXPECT_EQ(sys::PushService::shared().promptsShown(), 1);
}

// Signing out empties the address and clears both the signed-in flag and the Facebook token, but
// keeps the user id. The block hides without waiting on the loop.
TEST_F(MenuTest, SignOutHidesTheBlockAndKeepsTheAccountId) {
    signInAs("me@x.com", false);
    sys::Facebook::shared().setCurrentAccessToken(sys::FacebookAccessToken{"fb-token", "fb-1", {}});
    auto menu = open();
    press(menu->exitButton());
    EXPECT_TRUE(menu->accountInfo()->isHidden());
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "");
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), "17");
    EXPECT_FALSE(sys::Facebook::shared().currentAccessToken());
}

// A sign-in started from the menu pops back to it, with the block now showing the new address.
TEST_F(MenuTest, SignInFromTheMenuComesBackToTheMenuWithTheBlock) {
    // Marks the sign-in screen as a later display, so back is shown instead of skip.
    defaults().setBool(true, Login::kNoSkipButtonKey);
    auto menu = open();
    press(menu->loginButton());
    settle();
    auto login = std::dynamic_pointer_cast<Login>(navigation->topViewController());
    ASSERT_TRUE(login);
    replyTo("login.php", {{"code", "0"}, {"data", {{{"id", "21"}, {"email", "me@x.com"}}}}});
    ASSERT_TRUE(typeInto(*login->emailField(), "me@x.com"));
    ASSERT_TRUE(typeInto(*login->passwordField(), "secret"));
    press(login->loginButton());
    settle();
    EXPECT_EQ(navigation->topViewController(), menu);
    EXPECT_FALSE(menu->accountInfo()->isHidden());
    EXPECT_EQ(menu->userEmailLabel()->text(), "me@x.com");
}

// The confirmation alert's title and message are checked word for word. Declining sends nothing
// and keeps the account signed in.
TEST_F(MenuTest, DeletionAskedAndDeclinedChangesNothing) {
    signInAs("me@x.com", false);
    auto menu = open();
    press(menu->deletemeButton());
    settle();
    auto alert = shownAlert(*menu);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Alert");
    EXPECT_EQ(alert->message(), "All data will be delete without the possibility of recovery.  Continue?");
    ASSERT_TRUE(pressTitled(*alert->view(), "No"));
    settle();
    EXPECT_TRUE(http->requests().empty());
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
}

// After "Yes" the account is signed out at once and a busy overlay shows while the request is
// pending. The records are emptied only once the answer arrives, one tick later.
TEST_F(MenuTest, DeletionSignsOutAtOnceAndEmptiesTheRecordsOnceTheServiceAnswered) {
    signInAs("me@x.com", false);
    storeCamera("CAMA2345");
    // The body is not JSON, and the test still expects records emptied and the done message.
    http->respond("deleteme.php", {.body = "not even JSON", .delay = 1});
    auto menu = open();
    press(menu->deletemeButton());
    settle();
    pressTitled(*shownAlert(*menu)->view(), "Yes");
    loop().runUntilIdle();

    // Asked with the account's identity, signed out before the answer, records still there.
    const auto sent = http->requestsTo("deleteme.php");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query(), (std::map<std::string, std::string>{
                                   {"user_id", "17"}, {"token", base::crypto::sha1Hex(std::string("17") + kTokenSalt + "@17")}}));
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
    EXPECT_TRUE(menu->accountInfo()->isHidden());
    // Records are still there while the answer is pending.
    EXPECT_EQ(storedCameras(), 1u);
    auto busy = ProgressOverlay::forView(*window);
    ASSERT_TRUE(busy);
    // Indeterminate mode is the spinner shown while waiting.
    EXPECT_EQ(busy->mode(), ProgressOverlay::Mode::indeterminate);

    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_EQ(storedCameras(), 0u);
    EXPECT_EQ(shownText(), "alert.done");
}

// A refusal, with code "1" or with only an error status, restores everything deletion took away.
// That covers every account key, the Facebook token, the block and the records, and the failure
// message replaces the done one.
TEST_F(MenuTest, ARefusedDeletionLeavesTheAccountSignedInWithItsRecords) {
    // Stored once, before the loop; both rounds expect this one record to survive.
    storeCamera("CAMA2345");
    for (const char* refusal : {R"({"code":"1","status":"no such account"})", R"({"status":"error"})"}) {
        SCOPED_TRACE(refusal);
        // Signed in again each round, since deletion signed the account out.
        signInAs("me@gmail.com", true);
        sys::Facebook::shared().setCurrentAccessToken(sys::FacebookAccessToken{"fb-token", "fb-1", {}});
        http->respond("deleteme.php", {.body = refusal, .delay = 1});
        auto menu = open();
        press(menu->deletemeButton());
        settle();
        pressTitled(*shownAlert(*menu)->view(), "Yes");
        loop().runUntilIdle();
        EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn)) << "signed out while the service decides";

        loop().advance(1);
        loop().runUntilIdle();
        const auto overlay = ProgressOverlay::forView(*window);
        ASSERT_TRUE(overlay);
        // The overlay stays but switches from spinner to text mode to show the failure message.
        EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::text) << "the busy overlay is gone";
        EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
        EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), "17");
        EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "me@gmail.com");
        EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kIsFBUser));
        ASSERT_TRUE(sys::Facebook::shared().currentAccessToken());
        EXPECT_EQ(sys::Facebook::shared().currentAccessToken()->tokenString, "fb-token");
        EXPECT_FALSE(menu->accountInfo()->isHidden());
        EXPECT_EQ(menu->userEmailLabel()->text(), "me@gmail.com");
        EXPECT_EQ(storedCameras(), 1u);
        EXPECT_EQ(shownText(), "account.delete_failed") << "not the done message";
        loop().advance(3);
        // Three ticks remove the overlay entirely.
        EXPECT_FALSE(ProgressOverlay::forView(*window));
        // Closed so the next round opens a fresh menu over a fresh home.
        ASSERT_TRUE(press(menu->closeButton()));
        settle();
    }
}

// When the service cannot be reached, the overlay goes and the records stay, but the sign-out done
// before sending is not undone.
TEST_F(MenuTest, DeletionWithoutConnectionSignsOutButKeepsTheRecords) {
    signInAs("me@x.com", false);
    storeCamera("CAMA2345");
    failTo("deleteme.php");
    auto menu = open();
    press(menu->deletemeButton());
    settle();
    pressTitled(*shownAlert(*menu)->view(), "Yes");
    settle();
    loop().advance(1);
    loop().runUntilIdle();

    EXPECT_FALSE(ProgressOverlay::forView(*window));
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
    EXPECT_EQ(storedCameras(), 1u);
}

}  // namespace
