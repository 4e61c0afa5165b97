#pragma once
// The sign-in screen: e-mail and password, Google sign-in or Facebook sign-in, the remind-password
// page and the way to the sign-up screen. The very first sign-in screen ever shows a skip button
// (and is closed by dismissal); every later one shows a back button (and pops to the root of its
// navigation stack). Opened as the first-start sign-in, it opens the sign-up screen once per
// process. It closes after a sign-in and when the sign-up screen posts "goToMenu", and posts
// "LoginDidDismissNotification" when it is destroyed. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "account/FacebookLoginButton.h"
#include "platform/system/SignIn.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class Login : public ui::ViewController,
              public ui::TextFieldDelegate,
              public FacebookLoginButtonDelegate,
              public sys::GoogleSignInDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "Login";
    static constexpr const char* kShowRegistrationSegue = "showRegistration";
    static constexpr const char* kNoSkipButtonKey = "isNoNeedToShowSkipButtonInLogin";
    static constexpr const char* kGoToMenuNotification = "goToMenu";
    static constexpr const char* kDidDismissNotification = "LoginDidDismissNotification";

    Login() = default;
    ~Login() override;

    bool isFirstStart() const { return isFirstStart_; }
    void setIsFirstStart(bool value) { isFirstStart_ = value; }
    const std::shared_ptr<ui::TextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::TextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<FacebookLoginButton>& fbButton() const { return fbButton_; }
    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<ui::Button>& backButtons() const { return backButtons_; }
    const std::shared_ptr<ui::Button>& forgotPassword() const { return forgotPassword_; }
    const std::shared_ptr<ui::Button>& loginButton() const { return loginButton_; }
    const std::shared_ptr<ui::Button>& registerButton() const { return registerButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void prepareForSegue(ui::StoryboardSegue& segue, const std::any& sender) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void showHUDWithText(const std::string& text);
    static std::string sha256HashFor(const std::string& password);

    // Actions.
    void login();
    void resetPassword();
    void loginWithGoogle();
    void backButton();
    void dismissView();
    void backFromNotification();

    // Google and Facebook.
    void didSignInForUser(sys::GoogleSignIn& signIn, const std::optional<sys::SocialAccount>& user,
                          const std::optional<sys::SignInError>& error) override;
    void didCompleteWithResult(FacebookLoginButton& button, const sys::FacebookLoginResult& result,
                               const std::optional<sys::SignInError>& error) override;

    // The first-start sign-in opens the sign-up screen once per process; tests start a new process.
    static void resetFirstStartForTesting();

private:
    bool isFirstStart_ = false;
    std::shared_ptr<ui::TextField> emailField_;
    std::shared_ptr<ui::TextField> passwordField_;
    std::shared_ptr<FacebookLoginButton> fbButton_;
    std::shared_ptr<ui::Button> googleButton_;
    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<ui::Button> backButtons_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> emailLabel_;
    std::shared_ptr<ui::Label> passwordLabel_;
    std::shared_ptr<ui::Label> dontHaveLabel_;
    std::shared_ptr<ui::Button> forgotPassword_;
    std::shared_ptr<ui::Button> loginButton_;
    std::shared_ptr<ui::Button> registerButton_;
    std::shared_ptr<ui::Button> withoutReg_;

    void setLocalizedStrings();
    void signInWithProvider(const std::string& email, const std::string& accountId);
    void closeAfterSignIn();
};
