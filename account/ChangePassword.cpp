/*
 * Builds the change-password screen in code and sends the change to the account service. loadView
 * lays out fixed frames on a 390-point-wide surface, viewDidLoad makes the screen the delegate of
 * its three fields and wires its two buttons, and viewWillAppear fills in the localized texts on
 * every appearance. changePassword checks the new password locally, turns both the current and the
 * new password into digests with passwordDigest, and sends them with the signed-in e-mail. The
 * reply decides between an error message and a return to the root of the navigation stack.
 */
#include "account/ChangePassword.h"

#include "account/AccountRequests.h"
#include "account/AccountScreenKit.h"
#include "core/QZLocalizationSystem.h"
#include "account/AccountState.h"
#include "core/Palette.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace {

constexpr double kWidth = 390;
using AccountScreenKit::kMargin;
// Fields and labels span the width less kMargin on each side, so changing kMargin narrows every
// row together.
constexpr double kFieldWidth = kWidth - 2 * kMargin;

}  // namespace

std::string ChangePassword::sha256HashFor(const std::string& password) { return passwordDigest(password); }

void ChangePassword::loadView() {
    using namespace AccountScreenKit;
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, 844});
    root->setBackgroundColor(Palette::darkSurface());
    backButtons_ = makeImageButton({8, 48, 60, 32}, "back");
    titleLabel_ = makeLabel({kMargin, 96, kFieldWidth, 36}, 24);
    oldPass_ = makeLabel({kMargin, 150, kFieldWidth, 20}, 14);
    currentPassword_ = makeField({kMargin, 174, kFieldWidth, 44}, true);
    pass_ = makeLabel({kMargin, 230, kFieldWidth, 20}, 14);
    passwordField_ = makeField({kMargin, 254, kFieldWidth, 44}, true);
    confPass_ = makeLabel({kMargin, 310, kFieldWidth, 20}, 14);
    confirmPasswordField_ = makeField({kMargin, 334, kFieldWidth, 44}, true);
    changeButton_ = makeButton({kMargin, 400, kFieldWidth, 50});
    // Subviews are added in this order, so a later one draws over an earlier one where frames
    // overlap.
    for (const std::shared_ptr<ui::View>& view : std::initializer_list<std::shared_ptr<ui::View>>{
             backButtons_, titleLabel_, oldPass_, currentPassword_, pass_, passwordField_, confPass_, confirmPasswordField_,
             changeButton_}) {
        root->addSubview(view);
    }
    setView(root);
}

void ChangePassword::viewDidLoad() {
    // As delegate of all three fields, the screen receives textFieldShouldReturn from each of
    // them.
    currentPassword_->setDelegate(strongSelf(this));
    passwordField_->setDelegate(strongSelf(this));
    confirmPasswordField_->setDelegate(strongSelf(this));
    onAction(*changeButton_, ui::ControlEvent::touchUpInside, &ChangePassword::changePassword);
    onAction(*backButtons_, ui::ControlEvent::touchUpInside, &ChangePassword::backButton);
}

void ChangePassword::viewWillAppear(bool) {
    titleLabel_->setText(localized("account.change_pass_title"));
    oldPass_->setText(localized("account.change_pass_current"));
    pass_->setText(localized("account.change_pass_new"));
    confPass_->setText(localized("account.change_pass_new_confirm"));
    changeButton_->setTitle(localized("account.change_pass_done"));
}

// The return key only hides the keyboard; the change is sent only from the change button.
bool ChangePassword::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ChangePassword::showHUDWithText(const std::string& text) { AccountScreenKit::showText(text, view()); }

void ChangePassword::changePassword() {
    // A mismatch stops here, before anything is hashed or sent.
    if (passwordField_->text() != confirmPasswordField_->text()) {
        showHUDWithText(localized("account.change_pass_didnt_match"));
        return;
    }
    // The sign-in screen refuses an empty password: an account changed to one could never sign in.
    if (passwordField_->text().empty()) {
        showHUDWithText(localized("account.err_short_pass", "Password must be at least 6 characters"));
        return;
    }
    // Only digests go out: the service compares the digest of the current password with its own
    // record.
    ChangePasswordRequest request{sha256HashFor(currentPassword_->text()), sha256HashFor(passwordField_->text()),
                                  AccountState::email()};
    // The reply callback captures this reference, so it can still show an error or pop the stack
    // when the reply arrives.
    auto screen = strongSelf(this);
    AccountRequests::send(
        request,
        [screen](const ChangePasswordReply& reply) {
            // A refusal shows the old-password error and leaves the screen and its fields as they
            // are.
            if (!reply.accepted) {
                screen->showHUDWithText(localized("account.change_pass_old_pass_error"));
                return;
            }
            // Without a navigation controller an accepted change shows nothing and the screen
            // stays.
            if (auto navigation = screen->navigationController()) navigation->popToRootViewController(true);
        },
        {});
}

void ChangePassword::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(true);
}
