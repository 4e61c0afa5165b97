#pragma once
// Signing in or up with an account that Google or Facebook vouched for: the provider's e-mail goes
// into "email" and its account id, unhashed, into "password". Sign-in tries the service's sign-in
// first and, when the service refuses it, signs the account up ("reg_type" "1"). A refused sign-up
// signs the application out of Facebook. Outcomes reach the screen as plain results; what the
// screen says about them is its own business. Main thread.
#include <functional>
#include <optional>
#include <string>

namespace sys {
struct SocialAccount;
}

namespace SocialAccountFlow {

enum class Outcome {
    signedIn,         // the account state is stored ("isFBUser" YES)
    refused,          // the service refused the sign-up
    failed,           // the sign-up did not reach the service
    signInUnreached,  // the first sign-in did not reach the service: nothing changed
};

using Completion = std::function<void(Outcome)>;

void signIn(const std::string& email, const std::string& accountId, Completion completion);
void signUp(const std::string& email, const std::string& accountId, Completion completion);

// The signed-in Facebook user's "id" and "email" from the graph's "me"; nothing when the request
// failed or the profile is no object. Nothing is asked without an access token.
void fetchFacebookAccount(std::function<void(std::optional<sys::SocialAccount>)> completion);

}  // namespace SocialAccountFlow
