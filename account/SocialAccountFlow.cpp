/*
 * Sends registration and login requests for provider accounts and turns the replies into Outcome
 * values. signIn hands a refused login to signUp with the same completion, so its caller can get
 * any outcome. fetchFacebookAccount reads the graph profile for the id and e-mail that the other
 * two take.
 */
#include "account/SocialAccountFlow.h"

#include <nlohmann/json.hpp>

#include "account/AccountRequests.h"
#include "account/AccountState.h"
#include "platform/system/SignIn.h"

namespace SocialAccountFlow {

void signUp(const std::string& email, const std::string& accountId, Completion completion) {
    RegistrationRequest request{email, AccountState::phoneCode(), accountId, RegistrationRequest::kSocialAccount};
    AccountRequests::send(
        request,
        [email, completion](const RegistrationReply& reply) {
            if (reply.accepted) {
                // Stores the e-mail as it was given; signIn stores the one the reply carries.
                AccountState::storeSignedIn(reply.accountId, email, /*isSocialAccount=*/true);
                completion(Outcome::signedIn);
                return;
            }
            // Clears the Facebook token on any refusal, for a Google account too.
            sys::Facebook::shared().setCurrentAccessToken(std::nullopt);
            completion(Outcome::refused);
        },
        [completion] { completion(Outcome::failed); });
}

void signIn(const std::string& email, const std::string& accountId, Completion completion) {
    LoginRequest request{email, AccountState::phoneCode(), accountId};
    AccountRequests::send(
        request,
        [email, accountId, completion](const LoginReply& reply) {
            if (reply.accepted) {
                AccountState::storeSignedIn(reply.accountId, reply.email, /*isSocialAccount=*/true);
                completion(Outcome::signedIn);
                return;
            }
            // A refused login is retried as a sign-up; only a login request that never reaches the
            // service gives signInUnreached.
            signUp(email, accountId, completion);
        },
        [completion] { completion(Outcome::signInUnreached); });
}

namespace {

std::string profileText(const nlohmann::json& profile, const char* key) {
    const auto found = profile.find(key);
    // A missing or non-string key gives an empty string, so an account can carry an empty id or
    // e-mail.
    return (found != profile.end() && found->is_string()) ? found->get<std::string>() : std::string();
}

}  // namespace

void fetchFacebookAccount(std::function<void(std::optional<sys::SocialAccount>)> completion) {
    // Returns without calling completion, so the caller hears nothing.
    if (!sys::Facebook::shared().currentAccessToken()) return;
    sys::Facebook::shared().graphRequest(
        "me", {{"fields", "id,name,email"}},
        [completion = std::move(completion)](const nlohmann::json& profile,
                                             const std::optional<sys::SignInError>& error) {
            if (error || !profile.is_object()) {
                completion(std::nullopt);
                return;
            }
            completion(sys::SocialAccount{.id = profileText(profile, "id"), .email = profileText(profile, "email")});
        });
}

}  // namespace SocialAccountFlow
