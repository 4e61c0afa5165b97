#include "account/FacebookLoginButton.h"

FacebookLoginButton::FacebookLoginButton(const ui::Rect& frame) : ui::Button(frame) {
    setTitle("Continue with Facebook");
    addAction(ui::ControlEvent::touchUpInside, [](ui::Control& sender) {
        static_cast<FacebookLoginButton&>(sender).logIn();
    });
}

void FacebookLoginButton::logIn() {
    auto weakButton = std::weak_ptr<FacebookLoginButton>(std::static_pointer_cast<FacebookLoginButton>(shared_from_this()));
    sys::Facebook::shared().logIn(permissions_, [weakButton](const sys::FacebookLoginResult& result,
                                                             const std::optional<sys::SignInError>& error) {
        auto button = weakButton.lock();
        if (!button) return;
        if (auto delegate = button->delegate_.lock()) delegate->didCompleteWithResult(*button, result, error);
    });
}
