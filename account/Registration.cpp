/*
 * Builds the sign-up screen in code, checks and sends an e-mail sign-up, and hands a Google or
 * Facebook account to SocialAccountFlow. loadView lays out fixed frames on a 390-point-wide root.
 * viewDidLoad wires the delegates and actions and, on first start, adds the footer before the
 * logo, because the logo's layout keeps clear of the footer. viewWillAppear refills the texts, and
 * viewDidLayoutSubviews places the footer and logo against the safe area on each layout. Each
 * successful sign-up ends in closeAfterSignUp; rejected input and refused or failed requests show
 * a HUD message and leave the screen open.
 */
#include "account/Registration.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/AccountRequests.h"
#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "account/AccountState.h"
#include "account/Login.h"
#include "account/SocialAccountFlow.h"
#include "core/Palette.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Switch.h"
#include "platform/ui/View.h"

namespace {

// The design width: the fields span it less a margin on each side, so kFieldWidth is 390 minus
// twice kMargin.
constexpr double kWidth = 390;
using AccountScreenKit::kMargin;
constexpr double kFieldWidth = kWidth - 2 * kMargin;
constexpr double kFooterMargin = 16;
constexpr double kFooterBottomGap = 12;
constexpr double kFooterSignInHeight = 30;
constexpr double kTermsFontSize = 15;
// buildTermsLine adds the part of this multiple above one line as spacing, which is half a line at
// 1.5.
constexpr double kTermsLineHeightMultiple = 1.5;

const ui::Color kFooterGreen = ui::Color::rgb(0.26, 0.81, 0.45);
const ui::Color kFooterTitle = ui::Color::rgb(0.06, 0.11, 0.09);
const ui::Color kLinkOrange = ui::Color::rgb255(255, 149, 0);

ui::Font termsFont() {
    // Falls back to the system font of the same size when the named font cannot be loaded.
    return ui::Font::named("Mont-Book", kTermsFontSize).value_or(ui::Font::system(kTermsFontSize));
}

// Characters as the person typed them, not bytes.
size_t characterCount(const std::string& text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so "é", the two bytes C3 A9,
    // counts as one, and the six-character minimum is checked in characters.
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

}  // namespace

std::string Registration::sha256HashFor(const std::string& password) { return passwordDigest(password); }

// The pattern read in one pass: the regular-expression engine recursed once per character and
// overflowed the stack on a long address.
bool Registration::isValidEmail(const std::string& email) {
    // Any whitespace anywhere, from a space or tab through a carriage return, rejects the address,
    // as [^\s@] does on both sides of the "@".
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (std::any_of(email.begin(), email.end(), isSpace)) return false;
    auto at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) return false;
    // "[^\s@]+\.[^\s@]{2,}": a dot after at least one character and before at least two.
    std::string_view domain = std::string_view(email).substr(at + 1);
    // One character, a dot and two more need four: "a.bc" is the shortest domain that passes.
    if (domain.size() < 4) return false;
    // Searches only the positions that leave one character before the dot and two after it: for
    // "ab.c" the window is "b", so it fails; for "a.bc" it is ".", so it passes.
    return domain.substr(1, domain.size() - 3).find('.') != std::string_view::npos;
}

void Registration::loadView() {
    using namespace AccountScreenKit;
    // Frames are absolute, for a 390 by 844 screen; only the footer and the logo are placed again
    // in viewDidLayoutSubviews.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, 844});
    root->setBackgroundColor(Palette::darkSurface());
    backButtons_ = makeImageButton({8, 48, 60, 32}, "back");
    titleLabel_ = makeLabel({kMargin, 96, kFieldWidth, 36}, 24);
    emailField_ = makeField({kMargin, 150, kFieldWidth, 44}, false);
    emailField_->setKeyboardType(ui::KeyboardType::emailAddress);
    emailField_->setPlaceholder(localized("account.email"));
    passwordLabel_ = makeLabel({kMargin, 204, kFieldWidth, 20}, 14);
    passwordField_ = makeField({kMargin, 228, kFieldWidth, 44}, true);
    confirmLabel_ = makeLabel({kMargin, 282, kFieldWidth, 20}, 14);
    confirmPasswordField_ = makeField({kMargin, 306, kFieldWidth, 44}, true);
    confirmRules_ = std::make_shared<ui::Switch>(ui::Rect{kMargin, 362, 51, 31});
    rulesAccept_ = makeLabel({kMargin + 60, 362, kFieldWidth - 60, 31}, 14);
    rulesAccept_->setText(localized("account.accept"));
    textView_ = makeLabel({kMargin, 400, kFieldWidth, 48}, kTermsFontSize);
    textView_->setNumberOfLines(0);
    // The two link buttons lie over the terms label and split its area in halves, so a tap on the
    // left half opens the terms page and a tap on the right half opens the privacy page, wherever
    // the words fall.
    termsLink_ = makeButton({kMargin, 400, kFieldWidth / 2, 48});
    privacyLink_ = makeButton({kMargin + kFieldWidth / 2, 400, kFieldWidth / 2, 48});
    regButton_ = makeButton({kMargin, 460, kFieldWidth, 50});
    googleButton_ = makeButton({kMargin, 520, kFieldWidth, 40});
    googleButton_->setTitle(localized("account.google_signup"));
    fbButton_ = std::make_shared<FacebookLoginButton>(ui::Rect{kMargin, 566, kFieldWidth, 40});
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             backButtons_, titleLabel_, emailField_, passwordLabel_, passwordField_, confirmLabel_, confirmPasswordField_,
             confirmRules_, rulesAccept_, textView_, termsLink_, privacyLink_, regButton_, googleButton_, fbButton_}) {
        root->addSubview(view);
    }
    setView(root);
}

void Registration::viewDidLoad() {
    // The screen is its fields' delegate so that Return dismisses the keyboard, and the Facebook
    // button's delegate so that it receives the login result.
    emailField_->setDelegate(strongSelf(this));
    passwordField_->setDelegate(strongSelf(this));
    confirmPasswordField_->setDelegate(strongSelf(this));
    fbButton_->setDelegate(strongSelf(this));
    // Asks for the e-mail besides the profile; fetchFacebookAccount reads "email" from the graph
    // reply.
    fbButton_->setPermissions({"public_profile", "email"});

    onAction(*regButton_, ui::ControlEvent::touchUpInside, &Registration::registration);
    onAction(*googleButton_, ui::ControlEvent::touchUpInside, &Registration::loginWithGoogle);
    onAction(*backButtons_, ui::ControlEvent::touchUpInside, &Registration::backButton);
    termsLink_->addAction(ui::ControlEvent::touchUpInside,
                         [] { ui::Application::shared().openURL(AccountScreenKit::webPage("terms.html")); });
    privacyLink_->addAction(ui::ControlEvent::touchUpInside,
                           [] { ui::Application::shared().openURL(AccountScreenKit::webPage("policy.html")); });
    // The footer must exist before setupLogo lays the logo out, or that first layout would place
    // the logo without keeping clear of the footer.
    if (isFirstStart_) setupFirstStartFooter();
    setupLogo();
}

void Registration::viewWillAppear(bool) {
    // The texts are set on each appearance rather than once, so the strings are read afresh
    // whenever the screen comes back.
    setLocalizedStrings();
    buildTermsLine();
}

void Registration::setLocalizedStrings() {
    titleLabel_->setText(localized("account.signup_title"));
    passwordLabel_->setText(localized("account.password"));
    confirmLabel_->setText(localized("account.confirm_pass"));
    regButton_->setTitle(localized("account.signup"));
}

void Registration::buildTermsLine() {
    const ui::Font font = termsFont();
    ui::AttributedString line(localized("account.terms") + " ", font, ui::Color::white());
    line.append(localized("account.terms_user_ag") + " ", font, kLinkOrange);
    line.append(localized("account.terms_privacy"), font, kLinkOrange);
    // Adds the line height's excess over one line: at 1.5, a 20-point line height gives 10 points
    // between lines.
    line.paragraph().lineSpacing = font.lineHeight() * (kTermsLineHeightMultiple - 1);
    textView_->setAttributedText(line);
}

void Registration::setupFirstStartFooter() {
    auto root = view();
    const double width = root->bounds().width();
    // Only the widths and heights here count; viewDidLayoutSubviews sets each button's y on every
    // layout.
    footerSkipButton_ = std::make_shared<ui::Button>(ui::Rect{});
    footerSkipButton_->setTitle(localized("account.skip", "Continue without registration"));
    footerSkipButton_->titleLabel()->setFont(ui::Font::boldSystem(16));
    footerSkipButton_->setTitleColor(kFooterTitle);
    footerSkipButton_->setBackgroundColor(kFooterGreen);
    footerSkipButton_->layer().setCornerRadius(12);
    footerSkipButton_->setFrame({kFooterMargin, 0, width - 2 * kFooterMargin, kFooterButtonHeight});

    const std::string haveAccount = localized("account.have_account", "Already have an account?");
    const std::string signIn = localized("account.signin", "Sign In");
    ui::AttributedString title(haveAccount + "  ", ui::Font::system(14), ui::Color::white());
    title.append(signIn, ui::Font::boldSystem(14), kFooterGreen);
    footerSignInButton_ = std::make_shared<ui::Button>(ui::Rect{});
    footerSignInButton_->setAttributedTitle(title);
    footerSignInButton_->setFrame({kFooterMargin, 0, width - 2 * kFooterMargin, kFooterSignInHeight});

    onAction(*footerSkipButton_, ui::ControlEvent::touchUpInside, &Registration::continueWithoutAccount);
    onAction(*footerSignInButton_, ui::ControlEvent::touchUpInside, &Registration::goToSignIn);
    root->addSubview(footerSkipButton_);
    root->addSubview(footerSignInButton_);
}

void Registration::setupLogo() {
    logoView_ = std::make_shared<ui::ImageView>(ui::Image::named("logo"));
    logoView_->setContentMode(ui::ContentMode::scaleAspectFit);
    logoView_->setAccessibilityIdentifier("qz_reg_logo");
    view()->addSubview(logoView_);
    // Lays out at once so the logo has a frame before the next layout pass.
    viewDidLayoutSubviews();
}

// The footer sits on the safe area's bottom. The logo keeps its preferred distance from the
// bottom unless that would put it on the footer (or the bottom edge) or under the sign-up button;
// then it moves and, last, shrinks.
void Registration::viewDidLayoutSubviews() {
    // With an 844-point screen and a 34-point bottom inset, safeBottom is 810. Without a footer,
    // lowestBottom is 786, highestTop is 460+50+16=526 and preferredBottom is 714, so the logo is
    // 84 high at y 630. On first start the sign-in line's top is 706, lowestBottom is 694 and
    // preferredBottom is 650, so the logo sits at y 566.
    auto root = view();
    const ui::Rect bounds = root->bounds();
    const double safeBottom = bounds.height() - root->safeAreaInsets().bottom;
    double lowestBottom = safeBottom - kLogoGapAboveBottom;
    if (footerSkipButton_) {
        const double skipTop = safeBottom - kFooterBottomGap - kFooterButtonHeight;
        footerSkipButton_->setFrame({kFooterMargin, skipTop, bounds.width() - 2 * kFooterMargin, kFooterButtonHeight});
        const double signInTop = skipTop - kFooterBottomGap - kFooterSignInHeight;
        footerSignInButton_->setFrame(
            {kFooterMargin, signInTop, bounds.width() - 2 * kFooterMargin, kFooterSignInHeight});
        lowestBottom = signInTop - kLogoGapAboveFooter;
    }
    if (!logoView_) return;
    const double highestTop = regButton_->frame().y() + regButton_->frame().height() + kLogoGapBelowButton;
    const double preferredBottom = safeBottom - (isFirstStart_ ? kLogoBottomFirstStart : kLogoBottom);
    const double bottom = std::min(preferredBottom, lowestBottom);
    // Shrinks the logo to the room between the button and the bottom, never above 84 and never
    // below 0: with 50 points of room the logo is 50 square, and with no room it is zero.
    const double height = std::clamp(bottom - highestTop, 0.0, kLogoHeight);
    // When room is short, max keeps the top at highestTop rather than pushing the logo up into the
    // sign-up button.
    const double top = std::max(highestTop, bottom - height);
    // A square frame, centred by putting half of the width left over on each side.
    logoView_->setFrame({(bounds.width() - height) / 2, top, height, height});
}

void Registration::showHUDWithText(const std::string& text) { AccountScreenKit::showText(text, view()); }

bool Registration::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void Registration::registration() {
    // Only the e-mail is trimmed; the passwords are compared and hashed exactly as typed, spaces
    // included.
    const std::string email = base::text::trimmed(emailField_->text());
    if (email.empty() || !isValidEmail(email)) {
        showHUDWithText(localized("account.err_email", "Please enter a valid email"));
        return;
    }
    // The checks run in this order and show one message at a time: e-mail, length, match, terms.
    if (characterCount(passwordField_->text()) < kMinimumPasswordLength) {
        showHUDWithText(localized("account.err_short_pass", "Password must be at least 6 characters"));
        return;
    }
    if (confirmPasswordField_->text() != passwordField_->text()) {
        showHUDWithText(localized("account.change_pass_didnt_match"));
        return;
    }
    if (!confirmRules_->isOn()) {
        showHUDWithText(localized("account.err_agree", "Please accept the user agreement"));
        return;
    }
    // The password is sent only as its digest; the e-mail sent and later stored is the trimmed
    // one.
    RegistrationRequest request{email, AccountState::phoneCode(), sha256HashFor(passwordField_->text()),
                                RegistrationRequest::kEmailAccount};
    // The callbacks capture the screen so they can report on it when the reply arrives.
    auto screen = strongSelf(this);
    AccountRequests::send(
        request,
        [screen, email](const RegistrationReply& reply) {
            if (reply.accepted) {
                AccountState::storeSignedIn(reply.accountId, email, /*isSocialAccount=*/false);
                screen->closeAfterSignUp();
            } else if (reply.isEmailTaken()) {
                screen->showHUDWithText(
                    localized("account.err_already", "This email is already registered. Try signing in."));
            } else {
                screen->showHUDWithText(localized("account.cant_reg"));
            }
        },
        [screen] { screen->showHUDWithText(localized("account.err_network", "Network error. Please try again.")); });
}

void Registration::loginWithGoogle() {
    sys::GoogleSignIn::shared().setDelegate(strongSelf(this));
    sys::GoogleSignIn::shared().signIn();
}

void Registration::backButton() {
    if (isFirstStart_) {
        // On first start, back acts like the footer's skip button and closes both account screens.
        continueWithoutAccount();
        return;
    }
    dismiss(true);
}

// From the presenter's presenter the dismissal takes this screen and the sign-in screen under it.
void Registration::continueWithoutAccount() {
    auto presenter = presentingViewController();
    // Without a presenter the screen is not presented, and nothing is dismissed.
    if (!presenter) return;
    if (auto presentersPresenter = presenter->presentingViewController()) {
        // Dismissing from two levels up closes the sign-in screen and this one together; with only
        // one level, the presenter closes just this screen.
        presentersPresenter->dismiss(true);
        return;
    }
    presenter->dismiss(true);
}

// Leaves the sign-in screen that presented this one on screen.
void Registration::goToSignIn() { dismiss(true); }

void Registration::closeAfterSignUp() {
    dismiss(true);
    // Posted after the dismissal has started, with this screen as the sender.
    base::NotificationCenter::defaultCenter().post(Login::kGoToMenuNotification, this);
}

void Registration::didSignInForUser(sys::GoogleSignIn&, const std::optional<sys::SocialAccount>& user,
                                    const std::optional<sys::SignInError>& error) {
    // Any error, or a missing user, gets the general message, and nothing is stored.
    if (error || !user) {
        showHUDWithText(localized("account.cant_reg"));
        return;
    }
    signUpWithProvider(user->email, user->id);
}

void Registration::didCompleteWithResult(FacebookLoginButton&, const sys::FacebookLoginResult& result,
                                         const std::optional<sys::SignInError>& error) {
    // A cancelled login shows the same message as a failed one.
    if (error || result.isCancelled) {
        showHUDWithText(localized("account.cant_reg"));
        return;
    }
    auto screen = strongSelf(this);
    // Without a Facebook access token this completion never runs, and the screen shows nothing.
    SocialAccountFlow::fetchFacebookAccount([screen](const std::optional<sys::SocialAccount>& account) {
        if (!account) {
            screen->showHUDWithText(localized("account.cant_reg"));
            return;
        }
        screen->signUpWithProvider(account->email, account->id);
    });
}

void Registration::signUpWithProvider(const std::string& email, const std::string& accountId) {
    auto screen = strongSelf(this);
    SocialAccountFlow::signUp(email, accountId, [screen](SocialAccountFlow::Outcome outcome) {
        // signUp ends in signedIn, refused or failed; refused and failed both show the general
        // message.
        if (outcome == SocialAccountFlow::Outcome::signedIn) {
            screen->closeAfterSignUp();
        } else {
            screen->showHUDWithText(localized("account.cant_reg"));
        }
    });
}
