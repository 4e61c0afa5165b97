/*
 * Signs a user in with e-mail and password, Google sign-in or Facebook sign-in, and closes itself
 * when sign-in succeeds. login() checks the fields, hashes the password and sends a LoginRequest.
 * The Google and Facebook delegate callbacks both lead to signInWithProvider, which leaves the
 * exchange to SocialAccountFlow. Every successful route ends in closeAfterSignIn, which dismisses
 * or pops depending on whether the skip button is visible. A user-defaults flag makes only the
 * first display ever show the skip button, and a process-wide static limits the first-start jump
 * to the sign-up screen to once.
 */
#include "account/Login.h"

#include "account/AccountRequests.h"
#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "account/AccountState.h"
#include "account/Registration.h"
#include "account/SocialAccountFlow.h"
#include "core/Palette.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/View.h"

namespace {

constexpr double kWidth = 390;
using AccountScreenKit::kMargin;
// 390 minus a margin on each side; every field, label and button uses this width.
constexpr double kFieldWidth = kWidth - 2 * kMargin;

// Whether this process's first-start sign-in has opened the sign-up screen already.
bool& firstStartSignUpShown() {
    // Shared by all Login instances for the life of the process; only resetFirstStartForTesting
    // clears it.
    static bool shown = false;
    return shown;
}

}  // namespace

Login::~Login() {
    // The goToMenu observation is removed first so it cannot reach this screen again, and only
    // then is the dismissal announced.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    base::NotificationCenter::defaultCenter().post(kDidDismissNotification);
}

void Login::resetFirstStartForTesting() { firstStartSignUpShown() = false; }

// The digest is what login() sends in place of the password.
std::string Login::sha256HashFor(const std::string& password) { return passwordDigest(password); }

void Login::loadView() {
    using namespace AccountScreenKit;
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, 844});
    root->setBackgroundColor(Palette::darkSurface());
    // The back and skip buttons share one frame; viewDidLoad shows exactly one of them.
    backButtons_ = makeImageButton({8, 48, 60, 32}, "back");
    // The first display closes the way the menu and the language chooser do.
    skipButton_ = makeImageButton({kWidth - 68, 48, 60, 32}, "close_icon");
    titleLabel_ = makeLabel({kMargin, 96, kFieldWidth, 36}, 24);
    emailLabel_ = makeLabel({kMargin, 150, kFieldWidth, 20}, 14);
    emailLabel_->setText(localized("account.email"));
    emailField_ = makeField({kMargin, 174, kFieldWidth, 44}, false);
    emailField_->setKeyboardType(ui::KeyboardType::emailAddress);
    passwordLabel_ = makeLabel({kMargin, 230, kFieldWidth, 20}, 14);
    passwordField_ = makeField({kMargin, 254, kFieldWidth, 44}, true);
    forgotPassword_ = makeButton({kMargin, 306, kFieldWidth, 28});
    loginButton_ = makeButton({kMargin, 346, kFieldWidth, 50});
    googleButton_ = makeButton({kMargin, 412, kFieldWidth, 44});
    googleButton_->setTitle(localized("account.google_signin"));
    fbButton_ = std::make_shared<FacebookLoginButton>(ui::Rect{kMargin, 468, kFieldWidth, 44});
    dontHaveLabel_ = makeLabel({kMargin, 540, kFieldWidth, 20}, 14);
    registerButton_ = makeButton({kMargin, 564, kFieldWidth, 36});
    withoutReg_ = makeButton({kMargin, 612, kFieldWidth, 36});
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{backButtons_, skipButton_, titleLabel_, emailLabel_, emailField_,
                                                          passwordLabel_, passwordField_, forgotPassword_, loginButton_,
                                                          googleButton_, fbButton_, dontHaveLabel_, registerButton_,
                                                          withoutReg_}) {
        root->addSubview(view);
    }
    setView(root);
}

void Login::viewDidLoad() {
    auto& defaults = base::UserDefaults::standard();
    // False while the key has never been written, so the first display ever shows skip and hides
    // back. It then writes the key, so every later screen shows back instead.
    const bool skipShownBefore = defaults.boolForKey(kNoSkipButtonKey);
    skipButton_->setHidden(skipShownBefore);
    backButtons_->setHidden(!skipShownBefore);
    if (!skipShownBefore) defaults.setBool(true, kNoSkipButtonKey);

    emailField_->setDelegate(strongSelf(this));
    passwordField_->setDelegate(strongSelf(this));
    fbButton_->setDelegate(strongSelf(this));
    fbButton_->setPermissions({"public_profile", "email"});

    onAction(*loginButton_, ui::ControlEvent::touchUpInside, &Login::login);
    onAction(*forgotPassword_, ui::ControlEvent::touchUpInside, &Login::resetPassword);
    onAction(*googleButton_, ui::ControlEvent::touchUpInside, &Login::loginWithGoogle);
    onAction(*backButtons_, ui::ControlEvent::touchUpInside, &Login::backButton);
    onAction(*skipButton_, ui::ControlEvent::touchUpInside, &Login::dismissView);
    // Skip and the continue-without-registration button both dismiss, unlike back, which pops.
    onAction(*withoutReg_, ui::ControlEvent::touchUpInside, &Login::dismissView);
    onAction(*registerButton_, ui::ControlEvent::touchUpInside, [](Login& self) {
        self.performSegue(kShowRegistrationSegue);
    });
    // A null sender means a goToMenu post from any object closes this screen through
    // closeAfterSignIn.
    observe(kGoToMenuNotification, nullptr, &Login::backFromNotification);
}

// Refreshed on every appearance so a language change made while this screen was hidden shows up.
void Login::viewWillAppear(bool) { setLocalizedStrings(); }

void Login::setLocalizedStrings() {
    titleLabel_->setText(localized("account.signin_title"));
    passwordLabel_->setText(localized("account.password"));
    forgotPassword_->setTitle(localized("account.forgot_password"));
    loginButton_->setTitle(localized("account.signin"));
    registerButton_->setTitle(localized("account.noacc_button"));
    dontHaveLabel_->setText(localized("account.noacc"));
    withoutReg_->setTitle(localized("account.skip"));
}

void Login::viewDidAppear(bool) {
    // Acts only for a first-start screen and only once per process. The flag is set before the
    // segue, so returning from the sign-up screen does not open it again.
    if (!isFirstStart_ || firstStartSignUpShown()) return;
    firstStartSignUpShown() = true;
    performSegue(kShowRegistrationSegue);
}

void Login::prepareForSegue(ui::StoryboardSegue& segue, const std::any&) {
    if (segue.identifier() != kShowRegistrationSegue) return;
    if (auto registration = std::dynamic_pointer_cast<Registration>(segue.destination())) {
        // The sign-up screen inherits the first-start state.
        registration->setIsFirstStart(isFirstStart_);
    }
}

bool Login::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void Login::showHUDWithText(const std::string& text) { AccountScreenKit::showText(text, view()); }

void Login::login() {
    const std::string email = base::text::trimmed(emailField_->text());
    if (email.empty()) {
        showHUDWithText(localized("account.err_email", "Please enter a valid email"));
        return;
    }
    // The password is not trimmed, and only an empty one is refused here.
    if (passwordField_->text().empty()) {
        showHUDWithText(localized("account.err_short_pass", "Password must be at least 6 characters"));
        return;
    }
    LoginRequest request{email, AccountState::phoneCode(), sha256HashFor(passwordField_->text())};
    // The callbacks hold a strong reference, so the screen stays alive until the reply or the
    // failure arrives.
    auto screen = strongSelf(this);
    AccountRequests::send(
        request,
        [screen](const LoginReply& reply) {
            // A refusal reports that the user was not found; the failure callback reports a
            // general sign-in failure instead.
            if (!reply.accepted) {
                screen->showHUDWithText(localized("account.user_not_found"));
                return;
            }
            AccountState::storeSignedIn(reply.accountId, reply.email, /*isSocialAccount=*/false);
            screen->closeAfterSignIn();
        },
        [screen] { screen->showHUDWithText(localized("account.cant_login")); });
}

void Login::resetPassword() { ui::Application::shared().openURL(AccountRequests::remindPasswordAddress()); }

void Login::loginWithGoogle() {
    sys::GoogleSignIn::shared().setDelegate(strongSelf(this));
    sys::GoogleSignIn::shared().signIn();
}

void Login::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

void Login::dismissView() { dismiss(true); }

void Login::backFromNotification() { closeAfterSignIn(); }

// The first sign-in screen ever was presented and goes the way it came, with whatever it
// presents itself (the sign-up screen); later ones sit on the menu's navigation stack and return
// to its root.
void Login::closeAfterSignIn() {
    auto navigation = navigationController();
    // A visible skip button marks the first-ever, presented screen. That screen, and any screen
    // with no navigation controller, is closed by dismissal; any other screen pops to its
    // navigation root.
    if (!skipButton_->isHidden() || !navigation) {
        auto presenter = presentingViewController();
        if (presenter) {
            // Dismissing from the presenter also closes the sign-up screen this screen may have
            // presented on top of itself.
            presenter->dismiss(true);
        } else {
            dismiss(true);
        }
        return;
    }
    navigation->popToRootViewController(true);
}

void Login::didSignInForUser(sys::GoogleSignIn&, const std::optional<sys::SocialAccount>& user,
                             const std::optional<sys::SignInError>& error) {
    // An error and a missing user get the same message.
    if (error || !user) {
        showHUDWithText(localized("account.cant_login"));
        return;
    }
    signInWithProvider(user->email, user->id);
}

void Login::didCompleteWithResult(FacebookLoginButton&, const sys::FacebookLoginResult& result,
                                  const std::optional<sys::SignInError>& error) {
    // A cancelled Facebook login is reported like an error.
    if (error || result.isCancelled) {
        showHUDWithText(localized("account.cant_login"));
        return;
    }
    auto screen = strongSelf(this);
    SocialAccountFlow::fetchFacebookAccount([screen](const std::optional<sys::SocialAccount>& account) {
        if (!account) {
            screen->showHUDWithText(localized("account.cant_login"));
            return;
        }
        screen->signInWithProvider(account->email, account->id);
    });
}

void Login::signInWithProvider(const std::string& email, const std::string& accountId) {
    auto screen = strongSelf(this);
    SocialAccountFlow::signIn(email, accountId, [screen](SocialAccountFlow::Outcome outcome) {
        switch (outcome) {
            case SocialAccountFlow::Outcome::signedIn:
                screen->closeAfterSignIn();
                break;
            case SocialAccountFlow::Outcome::refused:
            case SocialAccountFlow::Outcome::failed:
                screen->showHUDWithText(localized("account.cant_login"));
                break;
            // No message and no closing in this case; the screen stays as it is.
            case SocialAccountFlow::Outcome::signInUnreached:
                break;
        }
    });
}
