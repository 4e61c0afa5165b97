// The account screens against the stand-in service over real HTTP: sign up, change the password,
// sign out, sign in with the new password, and delete the account.

#include <filesystem>

#include <gtest/gtest.h>

#include "account/AccountStoryboard.h"
#include "account/ChangePassword.h"
#include "account/Login.h"
#include "account/Menu.h"
#include "account/Registration.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/Transport.h"
#include "platform/store/Database.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "standin/StandinServer.h"
#include "standin/Store.h"
#include "tests/account/AccountPhone.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace {

// Seconds that each waitFor lets the real event loop run before the condition counts as not met.
constexpr double kWait = 10;
constexpr const char* kEmail = "flow@zorvik.localhost";

// Runs on the real clock because replies come over real HTTP from a server started for each test.
// Each test gets a fresh phone folder, no string tables, that server's address as the API base,
// and a bare home controller in a 390 by 844 key window.
class AccountFlowAgainstService : public RealClockTest {
protected:
    void SetUp() override {
        dataRoot = fresh_phone::install("account-flow");
        account_phone::withoutStringTables(dataRoot);
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kRequestTokenSalt, "flow_salt_0001");
        server = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server->start());
        config.set(base::ConfigKey::kApiBase, server->apiBase());
        base::UserDefaults::standard().setString("PHON2345", DefaultsKey::kOneCodePerDevice);
        base::UserDefaults::standard().setBool(true, Login::kNoSkipButtonKey);
        account_phone::openCodesStore(dataRoot);
        // The screens must be registered in the main storyboard before presentMenu or a test
        // instantiates them by identifier.
        AccountStoryboard::registerScreens(*ui::Storyboard::main());
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
    }

    void TearDown() override {
        window->setRootViewController(nullptr);
        window.reset();
        home.reset();
        // Runs the loop for half a second with a condition that never holds. This lets dismissals
        // and pending replies finish before the server stops and the data folder is removed.
        loop().runUntil([] { return false; }, 0.5);
        server->stop();
        RealClockTest::TearDown();
        std::filesystem::remove_all(dataRoot);
    }

    bool waitFor(const std::function<bool()>& condition) { return loop().runUntil(condition, kWait); }
    static bool signedIn() { return base::UserDefaults::standard().boolForKey(DefaultsKey::kUserLoggedIn); }

    // The menu arrives inside its navigation controller, which is kept in navigation so later
    // steps can check what is on top.
    std::shared_ptr<Menu> presentMenu() {
        navigation = std::dynamic_pointer_cast<ui::NavigationController>(
            ui::Storyboard::main()->instantiateViewController(Menu::kNavigationIdentifier));
        home->present(navigation, false);
        return std::dynamic_pointer_cast<Menu>(navigation->topViewController());
    }

    std::string dataRoot;
    std::unique_ptr<standin::StandinServer> server;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(AccountFlowAgainstService, SignUpChangePasswordSignInAndDelete) {
    auto registration = std::dynamic_pointer_cast<Registration>(
        ui::Storyboard::main()->instantiateViewController(Registration::kStoryboardIdentifier));
    home->present(registration, false);
    ASSERT_TRUE(typeInto(*registration->emailField(), kEmail));
    ASSERT_TRUE(typeInto(*registration->passwordField(), "first-pass"));
    ASSERT_TRUE(typeInto(*registration->confirmPasswordField(), "first-pass"));
    ASSERT_TRUE(press(*registration->confirmRules()));
    // The press result is not asserted here. Success is judged by the wait below, which needs the
    // signed-in flag set and the registration screen gone from home.
    press(registration->regButton());
    ASSERT_TRUE(waitFor([&] { return signedIn() && !home->presentedViewController(); }));
    const auto account = server->store().account(kEmail);
    ASSERT_TRUE(account);
    // The user id stored on the phone must equal the id the server gave the new account.
    EXPECT_EQ(base::UserDefaults::standard().stringForKey(DefaultsKey::kUserID), account->id);

    auto menu = presentMenu();
    press(menu->changeButton());
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<ChangePassword>(navigation->topViewController()) != nullptr; }));
    auto change = std::dynamic_pointer_cast<ChangePassword>(navigation->topViewController());
    ASSERT_TRUE(typeInto(*change->currentPassword(), "first-pass"));
    ASSERT_TRUE(typeInto(*change->passwordField(), "abc"));
    ASSERT_TRUE(typeInto(*change->confirmPasswordField(), "abc"));
    // The wait below passes only if the three-letter new password is accepted from screen to
    // server.
    press(change->changeButton());
    // Back on the menu once the password screen has slid out of the window.
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == menu && !change->view()->window(); }));

    // Signing out takes effect at once, with no server round trip, so the flag is checked without
    // waiting.
    press(menu->exitButton());
    ASSERT_FALSE(signedIn());
    press(menu->loginButton());
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<Login>(navigation->topViewController()) != nullptr; }));
    auto login = std::dynamic_pointer_cast<Login>(navigation->topViewController());
    ASSERT_TRUE(typeInto(*login->emailField(), kEmail));
    ASSERT_TRUE(typeInto(*login->passwordField(), "abc"));
    press(login->loginButton());
    ASSERT_TRUE(waitFor(
        [&] { return signedIn() && navigation->topViewController() == menu && !login->view()->window(); }));
    // Drops the test's own hold on the sign-in screen once it has left the window.
    login.reset();

    // A code record is added so the deletion can be seen clearing the local camera list as well as
    // the server account.
    auto database = store::Database::defaultDatabase();
    database->write([&] {
        auto record = std::make_shared<CodesHistory>();
        record->setCode("CAMA2345");
        database->add(record);
    });
    press(menu->deletemeButton());
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(menu->presentedViewController());
    ASSERT_TRUE(alert);
    // The alert is confirmed by its button title. With no string tables, that title is the
    // fallback the code holds.
    pressTitled(*alert->view(), "Yes");
    // Once the database is empty, the deletion reply has been handled, and the account and flag
    // checks below rely on that.
    ASSERT_TRUE(waitFor([&] { return database->objects<CodesHistory>().empty(); }));
    EXPECT_FALSE(server->store().account(kEmail));
    EXPECT_FALSE(signedIn());
}

// The service refuses to delete an account it does not know (HTTP 200, "code" "1"): the phone
// stays signed in with its cameras.
TEST_F(AccountFlowAgainstService, ADeletionTheServiceRefusesKeepsTheAccountAndItsCameras) {
    auto& defaults = base::UserDefaults::standard();
    // An account id the server never issued, so the deletion request is refused.
    defaults.setString("999", DefaultsKey::kUserID);
    defaults.setString("gone@zorvik.localhost", DefaultsKey::kUserEmail);
    defaults.setBool(true, DefaultsKey::kUserLoggedIn);
    auto database = store::Database::defaultDatabase();
    database->write([&] {
        auto record = std::make_shared<CodesHistory>();
        record->setCode("CAMA2345");
        database->add(record);
    });
    auto menu = presentMenu();
    press(menu->deletemeButton());
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(menu->presentedViewController());
    ASSERT_TRUE(alert);
    pressTitled(*alert->view(), "Yes");
    ASSERT_TRUE(waitFor([&] { return signedIn(); })) << "the refusal puts the account back";
    EXPECT_EQ(base::UserDefaults::standard().stringForKey(DefaultsKey::kUserEmail), "gone@zorvik.localhost");
    EXPECT_FALSE(menu->accountInfo()->isHidden());
    // Runs the loop 0.3 s longer so that a late removal of the camera codes would show in the
    // count below.
    loop().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(database->objects<CodesHistory>().size(), 1u);
}

}  // namespace
