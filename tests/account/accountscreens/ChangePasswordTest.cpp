// The change-password screen: the only check is the confirmation; the service judges the rest.
#include "account/ChangePassword.h"
#include "account/Menu.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "tests/account/accountscreens/AccountScreensFixture.h"
#include "tests/support/Press.h"

namespace {

using Form = std::map<std::string, std::string>;

// Each test starts signed in as account 17 and opens this screen by pressing the menu's change
// button, so the menu stays beneath it on the navigation stack.
class ChangePasswordTest : public AccountScreensFixture {
protected:
    void SetUp() override {
        AccountScreensFixture::SetUp();
        defaults().setBool(true, DefaultsKey::kUserLoggedIn);
        defaults().setString("17", DefaultsKey::kUserID);
        defaults().setString("me@x.com", DefaultsKey::kUserEmail);
        menu = showInNavigation<Menu>(Menu::kStoryboardIdentifier);
        press(menu->changeButton());
        settle();
        screen = std::dynamic_pointer_cast<ChangePassword>(navigation->topViewController());
        ASSERT_TRUE(screen);
    }

    // retype replaces what a field holds, so a case can reuse fields the previous case filled.
    // settle then lets the reply and any overlay appear.
    void change(const std::string& current, const std::string& fresh, const std::string& confirmation) {
        ASSERT_TRUE(retype(*screen->currentPassword(), current));
        ASSERT_TRUE(retype(*screen->passwordField(), fresh));
        ASSERT_TRUE(retype(*screen->confirmPasswordField(), confirmation));
        press(screen->changeButton());
        settle();
    }

    std::shared_ptr<Menu> menu;
    std::shared_ptr<ChangePassword> screen;
};

TEST_F(ChangePasswordTest, AcceptedChangeSendsDigestsAndTheStoredEmailAndReturnsToTheMenu) {
    replyTo("change_password.php", {{"code", "0"}});
    change("old-pass", "x", "x");

    EXPECT_EQ(onlyFormTo("change_password.php"),
              (Form{{"current_password", digest("old-pass")}, {"new_password", digest("x")}, {"email", "me@x.com"}}));
    // An accepted change pops back to the menu and leaves the stored email and sign-in unchanged.
    EXPECT_EQ(navigation->topViewController(), menu);
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "me@x.com");
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
}

// No check on the phone blocks an empty current password: its digest is sent, and the service
// decides.
TEST_F(ChangePasswordTest, AnEmptyCurrentPasswordIsSentAsTheDigestOfNothing) {
    replyTo("change_password.php", {{"code", "0"}});
    change("", "x", "x");
    EXPECT_EQ(onlyFormTo("change_password.php"),
              (Form{{"current_password", digest("")}, {"new_password", digest("x")}, {"email", "me@x.com"}}));
}

TEST_F(ChangePasswordTest, OutcomesThatKeepTheScreen) {
    struct Case {
        const char* name;
        std::string fresh;
        std::string confirmation;
        std::function<void()> script;
        size_t requests;
        const char* message;
    };
    // The first two cases are stopped before any request is sent. The last two reach the service
    // and show the refusal text or, with no connection, no overlay text at all.
    const std::vector<Case> cases = {
        {"confirmation differs in letter case", "newpass", "NewPass", [] {}, 0, "account.change_pass_didnt_match"},
        // The sign-in screen refuses an empty password, so an account changed to one is locked out.
        {"empty new password", "", "", [] {}, 0, "Password must be at least 6 characters"},
        {"wrong current password", "newpass", "newpass", [&] { replyTo("change_password.php", {{"code", "1"}}); }, 1,
         "account.change_pass_old_pass_error"},
        {"no connection", "newpass", "newpass", [&] { failTo("change_password.php"); }, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the transport so the request count covers this case only.
        http->clear();
        c.script();
        change("old", c.fresh, c.confirmation);
        EXPECT_EQ(http->requestsTo("change_password.php").size(), c.requests);
        EXPECT_EQ(shownText(), c.message);
        EXPECT_EQ(navigation->topViewController(), screen);
        // Moves past the 2 s text overlay so its text does not carry into the next case.
        loop().advance(3);
    }
}

}  // namespace
