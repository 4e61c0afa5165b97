#pragma once
// The sign-up screen: an e-mail account (e-mail, a password typed twice, the terms accepted) or a
// Google or Facebook account. The terms line links to the terms and privacy pages of the makers'
// web site. Opened by a first-start sign-in screen it adds a footer to continue without an
// account or to go back to sign in, and its back action then closes both account screens.
// A successful sign-up dismisses the screen and posts "goToMenu", which closes the sign-in screen
// too. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "account/FacebookLoginButton.h"
#include "platform/system/SignIn.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ImageView;
class Label;
class Switch;
}  // namespace ui

class Registration : public ui::ViewController,
                     public ui::TextFieldDelegate,
                     public FacebookLoginButtonDelegate,
                     public sys::GoogleSignInDelegate {
public:
    static constexpr const char* kStoryboardIdentifier = "Registration";
    static constexpr size_t kMinimumPasswordLength = 6;
    static constexpr double kLogoHeight = 84;
    static constexpr double kLogoGapBelowButton = 16;
    static constexpr double kLogoBottomFirstStart = 160;
    static constexpr double kLogoBottom = 96;
    static constexpr double kLogoGapAboveFooter = 12;
    static constexpr double kLogoGapAboveBottom = 24;
    static constexpr double kFooterButtonHeight = 50;

    // Set by the sign-in screen before the segue.
    bool isFirstStart() const { return isFirstStart_; }
    void setIsFirstStart(bool value) { isFirstStart_ = value; }

    // Controls, read by the command table and tests. The footer's are null but on first start.
    const std::shared_ptr<ui::TextField>& emailField() const { return emailField_; }
    const std::shared_ptr<ui::TextField>& passwordField() const { return passwordField_; }
    const std::shared_ptr<ui::TextField>& confirmPasswordField() const { return confirmPasswordField_; }
    const std::shared_ptr<ui::Switch>& confirmRules() const { return confirmRules_; }
    const std::shared_ptr<FacebookLoginButton>& fbButton() const { return fbButton_; }
    const std::shared_ptr<ui::Button>& backButtons() const { return backButtons_; }
    const std::shared_ptr<ui::Button>& regButton() const { return regButton_; }
    const std::shared_ptr<ui::Label>& textView() const { return textView_; }
    const std::shared_ptr<ui::Button>& termsLink() const { return termsLink_; }
    const std::shared_ptr<ui::Button>& privacyLink() const { return privacyLink_; }
    const std::shared_ptr<ui::Button>& footerSkipButton() const { return footerSkipButton_; }
    const std::shared_ptr<ui::Button>& footerSignInButton() const { return footerSignInButton_; }
    const std::shared_ptr<ui::ImageView>& logoView() const { return logoView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

    void setupLogo();
    void setupFirstStartFooter();
    void showHUDWithText(const std::string& text);
    bool textFieldShouldReturn(ui::TextField& field) override;
    static std::string sha256HashFor(const std::string& password);
    // The whole trimmed text matches "[^\s@]+@[^\s@]+\.[^\s@]{2,}".
    static bool isValidEmail(const std::string& email);

    // Actions.
    void registration();
    void loginWithGoogle();
    void backButton();
    void continueWithoutAccount();
    void goToSignIn();

    void didSignInForUser(sys::GoogleSignIn& signIn, const std::optional<sys::SocialAccount>& user,
                          const std::optional<sys::SignInError>& error) override;
    void didCompleteWithResult(FacebookLoginButton& button, const sys::FacebookLoginResult& result,
                               const std::optional<sys::SignInError>& error) override;

private:
    bool isFirstStart_ = false;
    std::shared_ptr<ui::TextField> emailField_;
    std::shared_ptr<ui::TextField> passwordField_;
    std::shared_ptr<ui::TextField> confirmPasswordField_;
    std::shared_ptr<ui::Switch> confirmRules_;
    std::shared_ptr<ui::Label> rulesAccept_;
    std::shared_ptr<FacebookLoginButton> fbButton_;
    std::shared_ptr<ui::Button> googleButton_;
    std::shared_ptr<ui::Button> backButtons_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> passwordLabel_;
    std::shared_ptr<ui::Label> confirmLabel_;
    std::shared_ptr<ui::Button> regButton_;
    std::shared_ptr<ui::Label> textView_;
    std::shared_ptr<ui::Button> termsLink_;
    std::shared_ptr<ui::Button> privacyLink_;
    std::shared_ptr<ui::Button> footerSkipButton_;
    std::shared_ptr<ui::Button> footerSignInButton_;
    std::shared_ptr<ui::ImageView> logoView_;

    void setLocalizedStrings();
    void buildTermsLine();
    void signUpWithProvider(const std::string& email, const std::string& accountId);
    void closeAfterSignUp();
};
