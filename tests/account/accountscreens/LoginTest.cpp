// The sign-in screen: e-mail sign-in with its checks and messages, the skip button of the first
// display ever, the first-start road to the sign-up screen, how the screen closes, and the
// Google and Facebook flows with their fallback to a sign-up.
#include "account/Login.h"
#include "account/Menu.h"
#include "account/Registration.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "tests/account/accountscreens/AccountScreensFixture.h"
#include "tests/support/Press.h"

namespace {

using json = nlohmann::json;
using Form = std::map<std::string, std::string>;

const json kAccepted = {{"code", "0"}, {"data", json::array({{{"id", "17"}, {"email", "me@x.com"}, {"created", ""}}})}};
// A refusal with code "1". The tests expect the generic key account.user_not_found on screen,
// never this status text.
const json kRefused = {{"code", "1"}, {"status", "Wrong e-mail or password"}};

// Opens the sign-in screen in one of two ways. It is either pushed on the menu's navigation stack
// or presented over a bare root screen. The `menu` and `home` members keep those hosts so tests
// can check where the screen went on closing.
class LoginTest : public AccountScreensFixture {
protected:
    // The sign-in screen pushed on the menu's stack, as the menu's sign-in button opens it.
    std::shared_ptr<Login> openFromMenu() {
        // Kept in `menu` so tests can check that a successful sign-in pops back to this very
        // screen.
        menu = showInNavigation<Menu>(Menu::kStoryboardIdentifier);
        press(menu->loginButton());
        settle();
        // The cast yields null when the top screen is not a Login, which is why callers
        // ASSERT_TRUE on the result.
        return std::dynamic_pointer_cast<Login>(navigation->topViewController());
    }

    // A later sign-in screen: the skip button was shown once already.
    std::shared_ptr<Login> openLaterFromMenu() {
        // Setting this key first makes the screen behave as a later display, with back buttons
        // instead of skip. The first-display test shows the screen sets this key itself on its
        // first showing.
        defaults().setBool(true, Login::kNoSkipButtonKey);
        return openFromMenu();
    }

    // The sign-in screen presented over a plain root screen, as the home screen opens it.
    std::shared_ptr<Login> presentFromHome(bool firstStart) {
        // A bare view controller as window root is enough to present from; no menu or navigation
        // stack is involved here.
        home = std::make_shared<ui::ViewController>();
        window->setRootViewController(home);
        auto login = std::dynamic_pointer_cast<Login>(
            ui::Storyboard::main()->instantiateViewController(Login::kStoryboardIdentifier));
        // The flag must be set before presenting, because the first-start test expects the sign-up
        // screen to be presented as soon as this one appears.
        login->setIsFirstStart(firstStart);
        home->present(login, true);
        // Lets the presentation finish so presentedViewController reads are settled when the
        // caller looks.
        settle();
        return login;
    }

    // ASSERT_TRUE inside this void helper only returns from the helper, not from the calling test.
    // The button is still pressed only when both fields took their text.
    static void signIn(Login& login, const std::string& email, const std::string& password) {
        ASSERT_TRUE(retype(*login.emailField(), email));
        ASSERT_TRUE(retype(*login.passwordField(), password));
        press(login.loginButton());
    }

    // Signed-in state is read only from the kUserLoggedIn default, the flag the screens set on
    // success.
    bool isSignedIn() const { return defaults().boolForKey(DefaultsKey::kUserLoggedIn); }

    // The service's refusals and failures of a sign-in, and the message each shows.
    struct Refusal {
        // Used as the SCOPED_TRACE label.
        const char* name;
        // Scripts the service's answer before the tap.
        std::function<void()> script;
        // The message key the screen must show for this answer.
        const char* message;
    };
    // Two messages split the cases. If the service answers with a refusal, or with code "0" but no
    // account data, it shows user_not_found. If the request fails or returns HTTP 500, it shows
    // cant_login.
    std::vector<Refusal> refusals() {
        return {
            {"refused", [this] { replyTo("login.php", kRefused); }, "account.user_not_found"},
            {"accepted without an account", [this] { replyTo("login.php", {{"code", "0"}}); }, "account.user_not_found"},
            {"no connection", [this] { failTo("login.php"); }, "account.cant_login"},
            {"error status", [this] { http->respond("login.php", {.statusCode = 500, .body = "{}"}); }, "account.cant_login"},
        };
    }

    // Each refusal in turn on the screen: the message it shows, then `check`.
    void refuseEach(Login& login, const std::function<void()>& check) {
        for (const auto& c : refusals()) {
            SCOPED_TRACE(c.name);
            // Clearing first means each case's request meets only its own scripted answer.
            http->clear();
            // Runs the refusal case's script to queue that answer before the sign-in below is
            // sent.
            c.script();
            signIn(login, "me@x.com", "secret");
            settle();
            EXPECT_EQ(shownText(), c.message);
            // Runs the caller's own checks while the message is still on screen.
            check();
            // Three ticks let the shown message go away, so the next case's shownText reads its
            // own message.
            loop().advance(3);
        }
    }

    std::shared_ptr<Menu> menu;
    std::shared_ptr<ui::ViewController> home;
};

// A full e-mail sign-in: what is sent, what is stored, where the screen goes, and that the
// password digest never reaches the log.
TEST_F(LoginTest, EmailSignInStoresTheAccountAsTheServiceKeepsItAndReturnsToTheMenu) {
    auto login = openLaterFromMenu();
    ASSERT_TRUE(login);
    replyTo("login.php", kAccepted);

    // Spaces around the address are not sent; a short password is taken here.
    signIn(*login, "  Me@X.com \n", "abc");
    settle();

    // The address is trimmed of surrounding whitespace but keeps its case. The password goes out
    // only as its digest, and a three-character one passes here, unlike on the sign-up screen.
    EXPECT_EQ(onlyFormTo("login.php"), (Form{{"email", "Me@X.com"}, {"phone_code", kOwnCode}, {"password", digest("abc")}}));
    EXPECT_TRUE(isSignedIn());
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), "17");
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), "me@x.com");
    // An e-mail sign-in marks the account as not social.
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kIsFBUser));
    // The screen was pushed, so success pops it and the menu is on top again.
    EXPECT_EQ(navigation->topViewController(), menu);
    EXPECT_FALSE(menu->accountInfo()->isHidden());
    EXPECT_EQ(menu->userEmailLabel()->text(), "me@x.com");
    // Each captured log line is searched for the digest; any hit fails and prints the line.
    for (const auto& line : base::Log::captured()) EXPECT_EQ(line.find(digest("abc")), std::string::npos) << line;
}

// Only emptiness is checked before sending. A whitespace-only address counts as empty, and an
// address without an at sign still goes to the service.
TEST_F(LoginTest, OnlyAnEmptyAddressOrPasswordIsStoppedOnTheScreen) {
    struct Case {
        const char* email;
        const char* password;
        const char* message;  // empty: the request goes out
    };
    const Case cases[] = {
        {"", "secret", "Please enter a valid email"},
        {" \n\t", "secret", "Please enter a valid email"},
        {"me@x.com", "", "Password must be at least 6 characters"},
        {"no-at-sign", "secret", ""},
    };
    auto login = openLaterFromMenu();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        http->clear();
        replyTo("login.php", kRefused);
        signIn(*login, c.email, c.password);
        settle();
        // One request when no message is expected, none otherwise. For "no-at-sign" the message is
        // empty, so exactly one request must be recorded.
        EXPECT_EQ(http->requestsTo("login.php").size(), std::string(c.message).empty() ? 1u : 0u);
        // Checking the first character tells the cases that stop on screen apart from those that
        // reach the service.
        if (*c.message) {
            EXPECT_EQ(shownText(), c.message);
        }
        // Lets the message from this case go away before the next one reads shownText.
        loop().advance(3);
    }
    EXPECT_FALSE(isSignedIn());
}

TEST_F(LoginTest, RefusalAndFailureKeepTheScreenAndTheAccountState) {
    auto login = openLaterFromMenu();
    refuseEach(*login, [&] {
        // The screen stays on top after a refusal.
        EXPECT_EQ(navigation->topViewController(), login);
        // The typed address survives, so the user can retry without retyping.
        EXPECT_EQ(login->emailField()->text(), "me@x.com");
    });
    EXPECT_FALSE(isSignedIn());
    // No user id was ever written by any of the failed attempts.
    EXPECT_FALSE(defaults().stringForKey(DefaultsKey::kUserID));
}

// A refused or failed sign-in of another account leaves the signed-in one as it was: every
// account key after every case.
TEST_F(LoginTest, RefusalAndFailureWhileSignedInKeepEveryAccountKey) {
    // The account keys are written and read back by their literal names here rather than through
    // DefaultsKey.
    defaults().setString("40", "userID");
    defaults().setString("old@x.com", "userEmail");
    defaults().setBool(true, "isFBUser");
    defaults().setBool(true, "userLoggedIn");
    // Presented rather than pushed, so "still shown" means still presented by home.
    auto login = presentFromHome(/*firstStart=*/false);
    ASSERT_TRUE(login);
    refuseEach(*login, [&] {
        EXPECT_EQ(home->presentedViewController(), login);
        EXPECT_TRUE(defaults().boolForKey("userLoggedIn"));
        EXPECT_EQ(defaults().stringForKey("userID"), "40");
        EXPECT_EQ(defaults().stringForKey("userEmail"), "old@x.com");
        EXPECT_TRUE(defaults().boolForKey("isFBUser"));
    });
}

// Two taps before any answer arrive produce two requests, and their replies are handled in arrival
// order without the first blocking the second.
TEST_F(LoginTest, TwoTapsSendTwoRequestsAndEachReplyIsHandledOnItsOwn) {
    auto login = openLaterFromMenu();
    // Scripted in order: the first request gets the refusal after one tick, the second the
    // acceptance after two.
    http->respond("login.php", {.body = kRefused.dump(), .delay = 1}, 1);
    http->respond("login.php", {.body = kAccepted.dump(), .delay = 2}, 1);
    ASSERT_TRUE(typeInto(*login->emailField(), "me@x.com"));
    ASSERT_TRUE(typeInto(*login->passwordField(), "secret"));
    press(login->loginButton());
    press(login->loginButton());
    // Running without advancing time sends both requests but delivers no reply yet.
    loop().runUntilIdle();
    EXPECT_EQ(http->requestsTo("login.php").size(), 2u);

    // After one tick only the refusal has arrived; its message shows and nothing is stored.
    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_EQ(shownText(), "account.user_not_found");
    EXPECT_FALSE(isSignedIn());

    // The second tick delivers the acceptance, which signs in and pops back to the menu despite
    // the earlier refusal.
    loop().advance(1);
    settle();
    EXPECT_TRUE(isSignedIn());
    EXPECT_EQ(navigation->topViewController(), menu);
}

// With no kNoSkipButtonKey stored, the screen shows skip instead of back and records the key as
// soon as it appears.
TEST_F(LoginTest, TheFirstDisplayEverShowsSkipAndClosesByDismissal) {
    auto login = presentFromHome(/*firstStart=*/false);
    EXPECT_FALSE(login->skipButton()->isHidden());
    EXPECT_TRUE(login->backButtons()->isHidden());
    EXPECT_TRUE(defaults().boolForKey(Login::kNoSkipButtonKey));

    replyTo("login.php", kAccepted);
    signIn(*login, "me@x.com", "secret");
    settle();
    EXPECT_TRUE(isSignedIn());
    // A presented sign-in screen closes by dismissal, leaving home with nothing presented.
    EXPECT_EQ(home->presentedViewController(), nullptr);

    // The next one has its back button instead, and skipping closes the first one.
    auto later = presentFromHome(false);
    // The key written by the first display now hides skip and shows the back buttons.
    EXPECT_TRUE(later->skipButton()->isHidden());
    EXPECT_FALSE(later->backButtons()->isHidden());
}

// With firstStart set, the sign-in screen presents the sign-up screen on appearance, but only the
// first time in the process.
TEST_F(LoginTest, TheFirstStartOpensTheSignUpScreenOncePerProcess) {
    auto login = presentFromHome(/*firstStart=*/true);
    auto registration = std::dynamic_pointer_cast<Registration>(login->presentedViewController());
    ASSERT_TRUE(registration);
    // The flag is handed on, so the sign-up screen shows its first-start footer.
    EXPECT_TRUE(registration->isFirstStart());

    // Back to sign in: the sign-in screen comes into view again and stays.
    press(registration->footerSignInButton());
    settle();
    EXPECT_EQ(login->presentedViewController(), nullptr);
    EXPECT_EQ(home->presentedViewController(), login);

    // press returns false when the button cannot be pressed, for example when hidden. Skip is
    // visible here because this is the first display.
    ASSERT_TRUE(press(login->skipButton()));
    settle();
    // A second first-start presentation in the same process no longer opens the sign-up screen.
    auto again = presentFromHome(true);
    EXPECT_EQ(again->presentedViewController(), nullptr);
}

// The go-to-menu notification pops the screen at once. The did-dismiss notification is posted only
// once the screen object is destroyed.
TEST_F(LoginTest, GoToMenuClosesTheScreenAndItsEndIsAnnounced) {
    int dismissals = 0;
    base::NotificationCenter::defaultCenter().addObserver(
        this, Login::kDidDismissNotification, nullptr, nullptr, [&](const base::Notification&) { ++dismissals; });
    auto login = openLaterFromMenu();

    // Posted with the test as sender; the screen reacts regardless of sender.
    base::NotificationCenter::defaultCenter().post(Login::kGoToMenuNotification, this);
    settle();
    EXPECT_EQ(navigation->topViewController(), menu);
    EXPECT_EQ(dismissals, 0);  // gone from the screen, not yet destroyed

    // Dropping the test's reference lets the screen be destroyed; its announcement then arrives on
    // the loop.
    login.reset();
    loop().runUntilIdle();
    EXPECT_EQ(dismissals, 1);
    // The observer's block captures `dismissals` by reference, so it must be removed before the
    // local goes away.
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

// Google sign-in tries the account as a sign-in first, using the provider address and the provider
// id as password. A refused sign-in falls back to a sign-up with reg_type "1", and the outcome
// decides what is stored or shown.
TEST_F(LoginTest, GoogleSignInFallsBackToASignUpOfTheSameAccount) {
    sys::GoogleSignIn::shared().setOutcomeForTesting(
        sys::SignInOutcome::signsIn({.id = "g-123", .name = "Me", .email = "me@gmail.com"}));
    struct Case {
        const char* name;
        std::function<void()> script;
        bool signedIn;
        std::string storedId;
        std::string storedEmail;
        size_t signUps;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"signed in", [&] { replyTo("login.php", kAccepted); }, true, "17", "me@x.com", 0, ""},
        {"signed up",
         [&] {
             replyTo("login.php", kRefused);
             replyTo("registration.php", {{"code", "0"}, {"id", "99"}});
         },
         true, "99", "me@gmail.com", 1, ""},
        {"sign-up refused",
         [&] {
             replyTo("login.php", kRefused);
             replyTo("registration.php", {{"code", "1"}, {"message", "already"}});
         },
         false, "", "", 1, "account.cant_login"},
        {"sign-up unreached",
         [&] {
             replyTo("login.php", kRefused);
             failTo("registration.php");
         },
         false, "", "", 1, "account.cant_login"},
        {"sign-in unreached", [&] { failTo("login.php"); }, false, "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round, since earlier cases leave the app signed in.
        defaults().setBool(false, DefaultsKey::kUserLoggedIn);
        // Set again each round because the refused sign-up case removes the token.
        sys::Facebook::shared().setCurrentAccessToken(sys::FacebookAccessToken{"fb-token", "fb-1", {}});
        http->clear();
        c.script();
        // A fresh screen each round, pushed on a fresh menu.
        auto login = openLaterFromMenu();
        ASSERT_TRUE(pressTitled(*login->view(), "account.google_signin"));
        settle();

        EXPECT_EQ(onlyFormTo("login.php"),
                  (Form{{"email", "me@gmail.com"}, {"phone_code", kOwnCode}, {"password", "g-123"}}));
        ASSERT_EQ(http->requestsTo("registration.php").size(), c.signUps);
        if (c.signUps) {
            EXPECT_EQ(onlyFormTo("registration.php"), (Form{{"email", "me@gmail.com"},
                                                            {"phone_code", kOwnCode},
                                                            {"password", "g-123"},
                                                            {"reg_type", "1"}}));
        }
        EXPECT_EQ(isSignedIn(), c.signedIn);
        if (c.signedIn) {
            // Google accounts are also marked with kIsFBUser, the social-account flag.
            EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kIsFBUser));
            EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserID), c.storedId);
            EXPECT_EQ(defaults().stringForKey(DefaultsKey::kUserEmail), c.storedEmail);
            EXPECT_EQ(navigation->topViewController(), menu);
        } else {
            EXPECT_EQ(shownText(), c.message);
            // On failure the pushed screen stays on top with its message.
            EXPECT_EQ(navigation->topViewController(), login);
        }
        // Only a refused sign-up signs the application out of Facebook.
        EXPECT_EQ(sys::Facebook::shared().currentAccessToken().has_value(), std::string(c.name) != "sign-up refused");
        // Lets this round's message go before the next round.
        loop().advance(3);
    }
}

// A cancelled Google sign-in and a failed Facebook sign-in both show cant_login and send no
// request at all.
TEST_F(LoginTest, CancelledOrFailedProvidersSendNothing) {
    auto login = openLaterFromMenu();
    sys::GoogleSignIn::shared().setOutcomeForTesting(sys::SignInOutcome::cancels());
    ASSERT_TRUE(pressTitled(*login->view(), "account.google_signin"));
    settle();
    EXPECT_EQ(shownText(), "account.cant_login");
    loop().advance(3);

    sys::Facebook::shared().setOutcomeForTesting(sys::SignInOutcome::fails("no network"));
    press(login->fbButton());
    settle();
    EXPECT_EQ(shownText(), "account.cant_login");
    EXPECT_TRUE(http->requests().empty());
}

TEST_F(LoginTest, FacebookSignInUsesTheGraphProfile) {
    auto login = openLaterFromMenu();
    // The Facebook button asks for the public profile and the e-mail address.
    EXPECT_EQ(login->fbButton()->permissions(), (std::vector<std::string>{"public_profile", "email"}));
    sys::Facebook::shared().setOutcomeForTesting(
        sys::SignInOutcome::signsIn({.id = "fb-555", .name = "Me", .email = "me@fb.com"}));
    replyTo("login.php", kAccepted);

    press(login->fbButton());
    settle();

    // The profile's address and id become the sign-in address and password.
    EXPECT_EQ(onlyFormTo("login.php"), (Form{{"email", "me@fb.com"}, {"phone_code", kOwnCode}, {"password", "fb-555"}}));
    EXPECT_TRUE(isSignedIn());
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kIsFBUser));
}

// The remind-password page is opened in the browser with the chosen language as its query.
TEST_F(LoginTest, ForgottenPasswordOpensTheRemindPage) {
    useLanguage("fr");
    auto login = openLaterFromMenu();
    press(login->forgotPassword());
    settle();
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              (std::vector<std::string>{"http://zorvik.localhost:9/api/remind_password.php?lang=fr"}));
}

}  // namespace
