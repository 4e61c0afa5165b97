/*
 * Makes the button's own tap start a Facebook login with its stored permissions and passes the
 * outcome to the delegate.
 */
#include "account/FacebookLoginButton.h"

#include "core/QZLocalizationSystem.h"

FacebookLoginButton::FacebookLoginButton(const ui::Rect& frame) : ui::Button(frame) {
    setTitle(localized("account.facebook_continue"));
    addAction(ui::ControlEvent::touchUpInside, [](ui::Control& sender) {
        // The cast holds because the action is registered on this button itself.
        static_cast<FacebookLoginButton&>(sender).logIn();
    });
}

void FacebookLoginButton::logIn() {
    sys::Facebook::shared().logIn(
        permissions_, weakly([](FacebookLoginButton& button, const sys::FacebookLoginResult& result,
                                const std::optional<sys::SignInError>& error) {
            // A delegate that no longer exists gets nothing, and the result is dropped.
            if (auto delegate = button.delegate_.lock()) delegate->didCompleteWithResult(button, result, error);
        }));
}
