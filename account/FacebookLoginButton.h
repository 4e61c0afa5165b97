#pragma once
// The Facebook login button of the account screens: a tap signs in with Facebook, asking for the
// button's read permissions, and tells the delegate the result (a token, a cancellation or an
// error). A successful login leaves the token as Facebook's current access token.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/SignIn.h"
#include "platform/ui/Button.h"

class FacebookLoginButton;

class FacebookLoginButtonDelegate {
public:
    virtual ~FacebookLoginButtonDelegate() = default;
    virtual void didCompleteWithResult(FacebookLoginButton& button, const sys::FacebookLoginResult& result,
                                       const std::optional<sys::SignInError>& error) {}
    virtual void loginButtonDidLogOut(FacebookLoginButton& button) {}
};

class FacebookLoginButton : public ui::Button {
public:
    explicit FacebookLoginButton(const ui::Rect& frame = {});

    const std::vector<std::string>& permissions() const { return permissions_; }
    void setPermissions(std::vector<std::string> permissions) { permissions_ = std::move(permissions); }
    // Held weakly.
    void setDelegate(std::weak_ptr<FacebookLoginButtonDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    void logIn();

    std::vector<std::string> permissions_;
    std::weak_ptr<FacebookLoginButtonDelegate> delegate_;
};
