#include "account/ChangePassword.h"

#include "account/AccountRequests.h"
#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "account/AccountState.h"
#include "core/QZPalette.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace {

constexpr double kWidth = 390;
using AccountScreenKit::kMargin;
constexpr double kFieldWidth = kWidth - 2 * kMargin;

}  // namespace

std::string ChangePassword::sha256HashFor(const std::string& password) { return passwordDigest(password); }

void ChangePassword::loadView() {
    using namespace AccountScreenKit;
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, 844});
    root->setBackgroundColor(QZPalette::darkSurface());
    backButtons = makeImageButton({8, 48, 60, 32}, "back");
    titleLabel = makeLabel({kMargin, 96, kFieldWidth, 36}, 24);
    oldPass = makeLabel({kMargin, 150, kFieldWidth, 20}, 14);
    currentPassword = makeField({kMargin, 174, kFieldWidth, 44}, true);
    pass = makeLabel({kMargin, 230, kFieldWidth, 20}, 14);
    passwordField = makeField({kMargin, 254, kFieldWidth, 44}, true);
    confPass = makeLabel({kMargin, 310, kFieldWidth, 20}, 14);
    confirmPasswordField = makeField({kMargin, 334, kFieldWidth, 44}, true);
    changeButton = makeButton({kMargin, 400, kFieldWidth, 50});
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             backButtons, titleLabel, oldPass, currentPassword, pass, passwordField, confPass, confirmPasswordField,
             changeButton}) {
        root->addSubview(view);
    }
    setView(root);
}

void ChangePassword::viewDidLoad() {
    currentPassword->setDelegate(strongSelf(this));
    passwordField->setDelegate(strongSelf(this));
    confirmPasswordField->setDelegate(strongSelf(this));
    onAction(*changeButton, ui::ControlEvent::touchUpInside, &ChangePassword::changePassword);
    onAction(*backButtons, ui::ControlEvent::touchUpInside, &ChangePassword::backButton);
}

void ChangePassword::viewWillAppear(bool) {
    titleLabel->setText(localized("account.change_pass_title"));
    oldPass->setText(localized("account.change_pass_current"));
    pass->setText(localized("account.change_pass_new"));
    confPass->setText(localized("account.change_pass_new_confirm"));
    changeButton->setTitle(localized("account.change_pass_done"));
}

bool ChangePassword::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ChangePassword::showHUDWithText(const std::string& text) { AccountScreenKit::showText(text, view()); }

void ChangePassword::changePassword() {
    if (passwordField->text() != confirmPasswordField->text()) {
        showHUDWithText(localized("account.change_pass_didnt_match"));
        return;
    }
    // The sign-in screen refuses an empty password: an account changed to one could never sign in.
    if (passwordField->text().empty()) {
        showHUDWithText(localized("account.err_short_pass", "Password must be at least 6 characters"));
        return;
    }
    ChangePasswordRequest request{sha256HashFor(currentPassword->text()), sha256HashFor(passwordField->text()),
                                  AccountState::email()};
    auto screen = strongSelf(this);
    AccountRequests::send(
        request,
        [screen](const ChangePasswordReply& reply) {
            if (!reply.accepted) {
                screen->showHUDWithText(localized("account.change_pass_old_pass_error"));
                return;
            }
            if (auto navigation = screen->navigationController()) navigation->popToRootViewController(true);
        },
        {});
}

void ChangePassword::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}
