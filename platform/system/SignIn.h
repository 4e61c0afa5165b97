#pragma once
// The Google and Facebook sign-in services. There is no provider here: what the person does on
// the provider's sign-in screen is set by tests (SignInOutcome: signs in with an account,
// cancels, or the sign-in fails; cancels by default), every call is recorded, and outcomes reach
// the application on the main queue, as the providers deliver them.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AnswerGeneration.h"

namespace sys {

struct SocialAccount {
    std::string id;
    std::string name;
    std::string email;
};

struct SignInError {
    bool cancelled = false;
    std::string message;
};

struct SignInOutcome {
    std::optional<SocialAccount> account;  // signs in with it
    std::optional<SignInError> error;      // else cancels or fails

    static SignInOutcome signsIn(SocialAccount account) { return {std::move(account), std::nullopt}; }
    static SignInOutcome cancels() { return {std::nullopt, SignInError{true, "The user canceled the sign-in flow."}}; }
    static SignInOutcome fails(std::string message) { return {std::nullopt, SignInError{false, std::move(message)}}; }
};

class GoogleSignIn;

class GoogleSignInDelegate {
public:
    virtual ~GoogleSignInDelegate() = default;
    // Either a user or an error.
    virtual void didSignInForUser(GoogleSignIn& signIn, const std::optional<SocialAccount>& user,
                                  const std::optional<SignInError>& error) {}
};

class GoogleSignIn {
public:
    static GoogleSignIn& shared();

    void setClientID(std::string clientID);
    std::string clientID() const;
    // Held weakly.
    void setDelegate(const std::shared_ptr<GoogleSignInDelegate>& delegate);

    // Shows the provider's sign-in; the delegate hears the outcome. Without a client id it fails.
    void signIn();
    void signOut();
    std::optional<SocialAccount> currentUser() const;

    void setOutcomeForTesting(SignInOutcome outcome);
    void resetForTesting();

    GoogleSignIn(const GoogleSignIn&) = delete;
    GoogleSignIn& operator=(const GoogleSignIn&) = delete;

private:
    GoogleSignIn() = default;

    mutable std::mutex mutex_;
    std::string clientID_;
    std::weak_ptr<GoogleSignInDelegate> delegate_;
    std::optional<SocialAccount> currentUser_;
    SignInOutcome outcome_ = SignInOutcome::cancels();
    AnswerGeneration answers_;
};

struct FacebookAccessToken {
    std::string tokenString;
    std::string userID;
    std::vector<std::string> permissions;
};

struct FacebookLoginResult {
    bool isCancelled = false;
    std::optional<FacebookAccessToken> token;
};

class Facebook {
public:
    using LoginCompletion = std::function<void(const FacebookLoginResult& result, const std::optional<SignInError>& error)>;
    using GraphCompletion = std::function<void(const nlohmann::json& result, const std::optional<SignInError>& error)>;

    static Facebook& shared();

    // The application delegate's calls: launch, each activation, and links it does not handle.
    void applicationDidFinishLaunching(const nlohmann::json& launchOptions);
    bool isLaunched() const;
    void activateApp();
    int activations() const;
    // Whether the link was the SDK's own (the answer tests set; no by default).
    bool openURL(const std::string& url, const std::string& sourceApplication, const nlohmann::json& annotation);
    std::vector<std::string> openedURLs() const;
    void setOpenURLAnswerForTesting(bool handled);

    std::optional<FacebookAccessToken> currentAccessToken() const;
    // None signs the application out of Facebook.
    void setCurrentAccessToken(std::optional<FacebookAccessToken> token);

    // The login button's sign-in with the permissions it asks for. Success sets the current token.
    void logIn(const std::vector<std::string>& permissions, LoginCompletion completion);
    std::vector<std::vector<std::string>> requestedPermissions() const;
    // The Graph API for the signed-in account: "me" answers the comma-separated "fields" among
    // "id", "name" and "email" ("id" and "name" without "fields"); no token or another path fails.
    void graphRequest(const std::string& path, const nlohmann::json& parameters, GraphCompletion completion);

    void setOutcomeForTesting(SignInOutcome outcome);
    void resetForTesting();

    Facebook(const Facebook&) = delete;
    Facebook& operator=(const Facebook&) = delete;

private:
    Facebook() = default;
    nlohmann::json graphAnswer(const std::string& path, const nlohmann::json& parameters,
                               std::optional<SignInError>& error) const;

    mutable std::mutex mutex_;
    bool launched_ = false;
    int activations_ = 0;
    std::vector<std::string> openedURLs_;
    bool openURLAnswer_ = false;
    std::optional<FacebookAccessToken> currentAccessToken_;
    std::optional<SocialAccount> account_;
    std::vector<std::vector<std::string>> requestedPermissions_;
    SignInOutcome outcome_ = SignInOutcome::cancels();
    AnswerGeneration answers_;
};

}  // namespace sys
