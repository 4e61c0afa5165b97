// The sign-up screen: its checks in their order, what an accepted sign-up stores and how the
// screen closes, the service's refusals, the first-start footer and its roads, and the social
// sign-up.
#include <regex>

#include "account/Login.h"
#include "account/Registration.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "tests/account/accountscreens/AccountScreensFixture.h"
#include "tests/support/Press.h"

namespace {

using json = nlohmann::json;
using Form = std::map<std::string, std::string>;

// Opens the sign-up screen presented by a sign-in screen that home presents. `login` is kept to
// check which of the two screens closed.
class RegistrationTest : public AccountScreensFixture {
protected:
    // Home presents the sign-in screen, which presents the sign-up screen.
    std::shared_ptr<Registration> open(bool firstStart) {
        // Makes the sign-in screen a later display, so its skip button plays no part.
        defaults().setBool(true, Login::kNoSkipButtonKey);
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        login = std::dynamic_pointer_cast<Login>(
            ui::Storyboard::main()->instantiateViewController(Login::kStoryboardIdentifier));
        login->setIsFirstStart(firstStart);
        home->present(login, false);
        settle();
        // With first start, the sign-in screen presents the sign-up screen itself; otherwise the
        // register button is tapped.
        if (!firstStart) press(login->registerButton());
        settle();
        return std::dynamic_pointer_cast<Registration>(login->presentedViewController());
    }

    // Fills all three fields and sets the terms switch. The fields are reused across cases on one
    // screen.
    static void fill(Registration& screen, const std::string& email, const std::string& password,
                     const std::string& confirmation, bool termsAccepted) {
        ASSERT_TRUE(retype(*screen.emailField(), email));
        ASSERT_TRUE(retype(*screen.passwordField(), password));
        ASSERT_TRUE(retype(*screen.confirmPasswordField(), confirmation));
        // The person flips the accept switch to what the case wants.
        if (screen.confirmRules()->isOn() != termsAccepted) {
            // A press toggles the switch, so it is pressed only when its state differs from the
            // one wanted.
            ASSERT_TRUE(press(*screen.confirmRules()));
        }
    }

    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<Login> login;
};

TEST_F(RegistrationTest, EmailPattern) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a@b.co", true},        {"a@b.c", false},    {"name@mail.example.org", true}, {"a@@b.co", false},
        {"a b@c.de", false},     {"@b.co", false},    {"a@.co", false},                {"a@b.", false},
        {"a@b.c.de", true},      {"a@bco", false},    {"a@b...", true},                {"a@.b.c", false},
        {"a\t@b.co", false},    {"a@b.co\n", false}, {"a@b.c@d.ef", false},
        // The regular-expression engine recursed per character: these overflowed its stack.
        {std::string(100000, 'a') + "@b.co", true}, {"a@" + std::string(100000, 'b') + ".co", true},
        {"a@" + std::string(100000, '.'), true},     {std::string(100000, 'a'), false},
    };
    // Each address is printed with its failure.
    for (const auto& [email, valid] : cases) EXPECT_EQ(Registration::isValidEmail(email), valid) << email;
}

// The checks run in a fixed order: address, password length, confirmation, terms. Only the first
// failing one speaks, and nothing is sent for any case.
TEST_F(RegistrationTest, TheFirstFailingCheckSpeaksAndNothingIsSent) {
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        const char* confirmation;
        bool terms;
        const char* message;
    };
    const Case cases[] = {
        {"empty e-mail", " ", "secret1", "secret1", true, "Please enter a valid email"},
        {"one-letter top level", "a@b.c", "secret1", "secret1", true, "Please enter a valid email"},
        {"five characters, even when confirmed", "a@b.co", "12345", "12345", false,
         "Password must be at least 6 characters"},
        {"five letters of two bytes", "a@b.co", "ééééé", "ééééé", true, "Password must be at least 6 characters"},
        {"confirmation differs", "a@b.co", "secret1", "Secret1", false, "account.change_pass_didnt_match"},
        {"terms off", "a@b.co", "secret1", "secret1", false, "Please accept the user agreement"},
    };
    auto screen = open(false);
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(*screen, c.email, c.password, c.confirmation, c.terms);
        press(screen->regButton());
        settle();
        EXPECT_EQ(shownText(), c.message);
        // Lets the message go before the next case reads its own.
        loop().advance(3);
    }
    EXPECT_TRUE(http->requests().empty());
}

// A sign-up stores the trimmed typed address with its case, unlike sign-in, which stores the
// reply's. It posts go-to-menu from this screen and closes both screens.
TEST_F(RegistrationTest, AcceptedSignUpStoresTheTypedEmailAndClosesBothScreens) {
    auto screen = open(false);
    int goToMenu = 0;
    // Listens only to posts whose sender is this sign-up screen.
    base::NotificationCenter::defaultCenter().addObserver(this, Login::kGoToMenuNotification, screen.get(), nullptr,
                                                          [&](const base::Notification&) { ++goToMenu; });
    replyTo("registration.php", {{"code", "0"}, {"id", "42"}});

    fill(*screen, "  New@Mail.com ", "secret", "secret", true);
    press(screen->regButton());
    settle();

    EXPECT_EQ(onlyFormTo("registration.php"), (Form{{"email", "New@Mail.com"},
                                                    {"phone_code", kOwnCode},
                                                    {"password", digest("secret")},
                                                    {"reg_type", "0"}}));
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), "42");
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "New@Mail.com");
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kIsFBUser));
    EXPECT_EQ(goToMenu, 1);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

// Each refusal or failure shows its own message and leaves the screen and typed address in place.
// A taken address gets its own text, other refusals the generic cant_reg, and a lost connection a
// network message.
TEST_F(RegistrationTest, RefusalsAndFailuresSpeakAndStoreNothing) {
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"taken", [&] { replyTo("registration.php", {{"code", "1"}, {"message", "Already registered"}}); },
         "This email is already registered. Try signing in."},
        {"other refusal", [&] { replyTo("registration.php", {{"code", "1"}, {"message", "bad reg_type"}}); },
         "account.cant_reg"},
        {"no message", [&] { replyTo("registration.php", {{"code", "1"}}); }, "account.cant_reg"},
        {"no connection", [&] { failTo("registration.php"); }, "Network error. Please try again."},
    };
    auto screen = open(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->clear();
        c.script();
        fill(*screen, "a@b.co", "secret", "secret", true);
        press(screen->regButton());
        settle();
        EXPECT_EQ(shownText(), c.message);
        EXPECT_EQ(login->presentedViewController(), screen);
        EXPECT_EQ(screen->emailField()->text(), "a@b.co");
        loop().advance(3);
    }
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
}

// First start adds a footer with skip and sign-in buttons, with the logo ending at least 12 points
// above the sign-in button. Back and footer skip both close both account screens.
TEST_F(RegistrationTest, FirstStartFooterLeadsOnWithoutAnAccountOrBackToSignIn) {
    auto screen = open(true);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->footerSkipButton());
    EXPECT_EQ(screen->footerSkipButton()->title(), "Continue without registration");
    EXPECT_EQ(screen->footerSignInButton()->attributedTitle()->string(), "Already have an account?  Sign In");
    const ui::Rect logo = screen->logoView()->frame();
    EXPECT_LE(logo.y() + logo.height(), screen->footerSignInButton()->frame().y() - 12);

    // The back button closes both account screens, like the footer's skip button.
    ASSERT_TRUE(press(screen->backButtons()));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);

    // The sign-up screen opens on first start only once per process, so the flag is reset before
    // opening it again.
    Login::resetFirstStartForTesting();
    screen = open(true);
    press(screen->footerSkipButton());
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// Without first start there is no footer. The logo sits at least 16 points below the register
// button and ends at least 24 above the bottom, and back closes only the sign-up screen.
TEST_F(RegistrationTest, WithoutFirstStartThereIsNoFooterAndBackClosesOnlyThisScreen) {
    auto screen = open(false);
    EXPECT_FALSE(screen->footerSkipButton());
    EXPECT_FALSE(screen->footerSignInButton());
    EXPECT_EQ(screen->view()->viewWithAccessibilityIdentifier("qz_reg_logo"), screen->logoView());
    const ui::Rect logo = screen->logoView()->frame();
    const ui::Rect button = screen->regButton()->frame();
    EXPECT_GT(logo.height(), 0);
    EXPECT_GE(logo.y(), button.y() + button.height() + 16);
    EXPECT_LE(logo.y() + logo.height(), screen->view()->bounds().height() - 24);

    ASSERT_TRUE(press(screen->backButtons()));
    settle();
    EXPECT_EQ(home->presentedViewController(), login);
    EXPECT_EQ(login->presentedViewController(), nullptr);
}

TEST_F(RegistrationTest, TermsLineLinksToTheTermsAndPrivacyPages) {
    auto screen = open(false);
    // The terms line is the three localized keys joined by spaces.
    EXPECT_EQ(screen->textView()->text(), "account.terms account.terms_user_ag account.terms_privacy");
    // Both links open their pages, terms first, in tap order.
    press(screen->termsLink());
    press(screen->privacyLink());
    settle();
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              (std::vector<std::string>{"https://zorvik.localhost/terms.html", "https://zorvik.localhost/policy.html"}));
}

// On the sign-up screen, a refused Google sign-up tries no sign-in. It shows cant_reg and signs
// out of Facebook, unlike the fallback on the sign-in screen.
TEST_F(RegistrationTest, AnExistingSocialAccountIsNotSignedInHere) {
    sys::GoogleSignIn::shared().setOutcomeForTesting(
        sys::SignInOutcome::signsIn({.id = "g-123", .name = "Me", .email = "me@gmail.com"}));
    sys::Facebook::shared().setCurrentAccessToken(sys::FacebookAccessToken{"fb-token", "fb-1", {}});
    replyTo("registration.php", {{"code", "1"}, {"message", "already"}});
    auto screen = open(false);

    ASSERT_TRUE(pressTitled(*screen->view(), "account.google_signup"));
    settle();

    EXPECT_EQ(onlyFormTo("registration.php"),
              (Form{{"email", "me@gmail.com"}, {"phone_code", kOwnCode}, {"password", "g-123"}, {"reg_type", "1"}}));
    EXPECT_TRUE(http->requestsTo("login.php").empty());
    EXPECT_EQ(shownText(), "account.cant_reg");
    EXPECT_FALSE(sys::Facebook::shared().currentAccessToken());
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
}

// A Facebook sign-up stores the reply's id with the provider address, marks the account as social
// and closes both screens.
TEST_F(RegistrationTest, SocialSignUpSignsInAsASocialAccount) {
    sys::Facebook::shared().setOutcomeForTesting(
        sys::SignInOutcome::signsIn({.id = "fb-555", .name = "Me", .email = "me@fb.com"}));
    replyTo("registration.php", {{"code", "0"}, {"id", "77"}});
    auto screen = open(false);

    press(screen->fbButton());
    settle();

    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kUserLoggedIn));
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kIsFBUser));
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), "77");
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "me@fb.com");
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

}  // namespace
