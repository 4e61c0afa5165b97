/*
 * Implements the Google and Facebook sign-in singletons from the outcome tests set. Each call
 * copies what it needs under the object's mutex, then queues the answer with answers_.answerLater,
 * whose closure reaches back through shared() instead of capturing this and locks again only to
 * store the signed-in account or token. Google's outcome goes to a weakly held delegate, and
 * Facebook's login and Graph calls go to per-call completions. Graph answers come from the account
 * stored by a successful logIn, so logIn must succeed before graphRequest answers anything but an
 * error.
 */
#include "SignIn.h"

#include <algorithm>
#include <sstream>

#include "platform/base/Crypto.h"

namespace sys {

GoogleSignIn& GoogleSignIn::shared() {
    static GoogleSignIn signIn;
    return signIn;
}

void GoogleSignIn::setClientID(std::string clientID) {
    std::lock_guard lock(mutex_);
    clientID_ = std::move(clientID);
}

std::string GoogleSignIn::clientID() const {
    std::lock_guard lock(mutex_);
    return clientID_;
}

void GoogleSignIn::setDelegate(const std::shared_ptr<GoogleSignInDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void GoogleSignIn::signIn() {
    SignInOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        // The outcome is fixed when signIn is called, so a later client id or outcome change does
        // not alter this sign-in; an empty client id always fails, whatever outcome tests set.
        outcome = clientID_.empty() ? SignInOutcome::fails("No client ID is set.") : outcome_;
    }
    // The delegate is fetched under the lock but called outside it, so a delegate that calls back
    // into GoogleSignIn, for example currentUser, does not deadlock on the non-recursive mutex.
    answers_.answerLater([outcome] {
        auto& signIn = shared();
        std::shared_ptr<GoogleSignInDelegate> delegate;
        {
            std::lock_guard lock(signIn.mutex_);
            // Only a success replaces currentUser_; a cancel or failure leaves any earlier user
            // signed in.
            if (outcome.account) signIn.currentUser_ = outcome.account;
            delegate = signIn.delegate_.lock();
        }
        // An expired delegate means nobody hears the outcome, though a success is still stored as
        // the current user.
        if (delegate) delegate->didSignInForUser(signIn, outcome.account, outcome.error);
    });
}

void GoogleSignIn::signOut() {
    std::lock_guard lock(mutex_);
    currentUser_.reset();
}

std::optional<SocialAccount> GoogleSignIn::currentUser() const {
    std::lock_guard lock(mutex_);
    return currentUser_;
}

void GoogleSignIn::setOutcomeForTesting(SignInOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
}

void GoogleSignIn::resetForTesting() {
    std::lock_guard lock(mutex_);
    clientID_.clear();
    delegate_.reset();
    currentUser_.reset();
    // Back to the default outcome, cancels, as a freshly built object has.
    outcome_ = SignInOutcome::cancels();
    answers_.advance();
}

Facebook& Facebook::shared() {
    static Facebook facebook;
    return facebook;
}

void Facebook::applicationDidFinishLaunching(const nlohmann::json&) {
    std::lock_guard lock(mutex_);
    launched_ = true;
}

bool Facebook::isLaunched() const {
    std::lock_guard lock(mutex_);
    return launched_;
}

void Facebook::activateApp() {
    std::lock_guard lock(mutex_);
    ++activations_;
}

int Facebook::activations() const {
    std::lock_guard lock(mutex_);
    return activations_;
}

bool Facebook::openURL(const std::string& url, const std::string&, const nlohmann::json&) {
    std::lock_guard lock(mutex_);
    openedURLs_.push_back(url);
    return openURLAnswer_;
}

std::vector<std::string> Facebook::openedURLs() const {
    std::lock_guard lock(mutex_);
    return openedURLs_;
}

void Facebook::setOpenURLAnswerForTesting(bool handled) {
    std::lock_guard lock(mutex_);
    openURLAnswer_ = handled;
}

std::optional<FacebookAccessToken> Facebook::currentAccessToken() const {
    std::lock_guard lock(mutex_);
    return currentAccessToken_;
}

void Facebook::setCurrentAccessToken(std::optional<FacebookAccessToken> token) {
    std::lock_guard lock(mutex_);
    // The account behind Graph answers survives only a token for the same user: with account id
    // 42, a token for userID 42 keeps it, while a token for userID 7 or none drops it, and Graph
    // requests then fail until the next successful logIn.
    if (!token || !account_ || token->userID != account_->id) account_.reset();
    currentAccessToken_ = std::move(token);
}

void Facebook::logIn(const std::vector<std::string>& permissions, LoginCompletion completion) {
    SignInOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the outcome is known, so cancelled and failed logins also appear in
        // requestedPermissions.
        requestedPermissions_.push_back(permissions);
        outcome = outcome_;
    }
    answers_.answerLater([outcome, permissions, completion = std::move(completion)] {
        FacebookLoginResult result;
        std::optional<SignInError> error;
        if (outcome.account) {
            // The token is a fresh UUID string with its hyphens stripped, behind the prefix EAA; a
            // UUID in the 8-4-4-4-12 form loses its four hyphens.
            std::string token = base::crypto::uuidString();
            token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
            result.token = FacebookAccessToken{"EAA" + token, outcome.account->id, permissions};
            auto& facebook = shared();
            // The lock lives only inside this branch and is released before the completion runs
            // below.
            std::lock_guard lock(facebook.mutex_);
            facebook.currentAccessToken_ = result.token;
            facebook.account_ = outcome.account;
        } else if (outcome.error && outcome.error->cancelled) {
            result.isCancelled = true;
        } else {
            error = outcome.error;
        }
        if (completion) completion(result, error);
    });
}

std::vector<std::vector<std::string>> Facebook::requestedPermissions() const {
    std::lock_guard lock(mutex_);
    return requestedPermissions_;
}

void Facebook::graphRequest(const std::string& path, const nlohmann::json& parameters, GraphCompletion completion) {
    std::optional<SignInError> error;
    nlohmann::json result = graphAnswer(path, parameters, error);
    // The answer is computed now, under the lock, so a token change after this call does not
    // affect it; with no completion nothing is queued.
    if (completion) answers_.answerLater([completion = std::move(completion), result, error] { completion(result, error); });
}

nlohmann::json Facebook::graphAnswer(const std::string& path, const nlohmann::json& parameters,
                                     std::optional<SignInError>& error) const {
    std::lock_guard lock(mutex_);
    // Both a token and the account stored by logIn are needed, so a token set only through
    // setCurrentAccessToken fails here.
    if (!currentAccessToken_ || !account_) {
        error = SignInError{false, "An active access token must be used to query information about the current user."};
        return nullptr;
    }
    if (path != "me") {
        error = SignInError{false, "Unsupported get request: " + path};
        return nullptr;
    }
    std::string fields = "id,name";
    // A fields value that is missing or not a string falls back to id,name.
    if (parameters.is_object() && parameters.contains("fields") && parameters["fields"].is_string()) {
        fields = parameters["fields"].get<std::string>();
    }
    nlohmann::json answer = nlohmann::json::object();
    std::istringstream list(fields);
    // Fields are split on commas without trimming, so "id, name" yields " name", which matches
    // nothing; unknown fields are skipped, repeats rewrite the same key, and "id,email" for an
    // account with no email gives only id.
    for (std::string field; std::getline(list, field, ',');) {
        if (field == "id") answer["id"] = account_->id;
        if (field == "name") answer["name"] = account_->name;
        if (field == "email" && !account_->email.empty()) answer["email"] = account_->email;
    }
    return answer;
}

void Facebook::setOutcomeForTesting(SignInOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
}

void Facebook::resetForTesting() {
    std::lock_guard lock(mutex_);
    launched_ = false;
    activations_ = 0;
    openedURLs_.clear();
    openURLAnswer_ = false;
    currentAccessToken_.reset();
    account_.reset();
    requestedPermissions_.clear();
    outcome_ = SignInOutcome::cancels();
    answers_.advance();
}

}  // namespace sys
