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

    bool isFirstStart = false;

    std::shared_ptr<ui::TextField> emailField;
    std::shared_ptr<ui::TextField> passwordField;
    std::shared_ptr<ui::TextField> confirmPasswordField;
    std::shared_ptr<ui::Switch> confirmRules;
    std::shared_ptr<ui::Label> rulesAccept;
    std::shared_ptr<FacebookLoginButton> fbButton;
    std::shared_ptr<ui::Button> googleButton;
    std::shared_ptr<ui::Button> backButtons;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> passwordLabel;
    std::shared_ptr<ui::Label> confirmLabel;
    std::shared_ptr<ui::Button> regButton;
    // The terms line, and the two links in it.
    std::shared_ptr<ui::Label> textView;
    std::shared_ptr<ui::Button> termsLink;
    std::shared_ptr<ui::Button> privacyLink;
    // First start only; null otherwise.
    std::shared_ptr<ui::Button> footerSkipButton;
    std::shared_ptr<ui::Button> footerSignInButton;
    std::shared_ptr<ui::ImageView> logoView;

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
    void setLocalizedStrings();
    void buildTermsLine();
    void signUpWithProvider(const std::string& email, const std::string& accountId);
    void closeAfterSignUp();
};
