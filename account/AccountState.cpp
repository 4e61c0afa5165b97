/*
 * Reads and writes the signed-in account in the standard user defaults, and pairs sign-out with
 * clearing the Facebook access token. storeSignedIn writes the id, e-mail and social flag, then
 * the signed-in flag, then synchronises. signedInAccount snapshots those values with the current
 * token so that restore can write them all back after a sign-out.
 */
#include "account/AccountState.h"

#include "core/DefaultsKeys.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/SignIn.h"

namespace AccountState {

namespace {

base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

}  // namespace

void storeSignedIn(const std::string& accountId, const std::string& email, bool isSocialAccount) {
    defaults().setString(accountId, DefaultsKey::kUserID);
    defaults().setString(email, DefaultsKey::kUserEmail);
    // The social-account flag is stored under the kIsFBUser key.
    defaults().setBool(isSocialAccount, DefaultsKey::kIsFBUser);
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    defaults().synchronize();
}

void signOut() {
    defaults().setBool(false, DefaultsKey::kUserLoggedIn);
    defaults().setBool(false, DefaultsKey::kIsFBUser);
    defaults().setString("", DefaultsKey::kUserEmail);
    defaults().synchronize();
    // The token is cleared only after the defaults have been synchronised.
    sys::Facebook::shared().setCurrentAccessToken(std::nullopt);
}

std::optional<SignedInAccount> signedInAccount() {
    if (!isSignedIn()) return std::nullopt;
    // A missing id reads as empty text.
    return SignedInAccount{defaults().stringForKey(DefaultsKey::kUserID).value_or(""), email(), isSocialAccount(),
                           sys::Facebook::shared().currentAccessToken()};
}

void restore(const SignedInAccount& account) {
    // The token goes back first. storeSignedIn then sets the flags and synchronises.
    sys::Facebook::shared().setCurrentAccessToken(account.facebookToken);
    storeSignedIn(account.accountId, account.email, account.isSocialAccount);
}

bool isSignedIn() { return defaults().boolForKey(DefaultsKey::kUserLoggedIn); }

bool isSocialAccount() { return defaults().boolForKey(DefaultsKey::kIsFBUser); }

std::string email() { return defaults().stringForKey(DefaultsKey::kUserEmail).value_or(""); }

// The code is stored under kOneCodePerDevice, and is empty when unset.
std::string phoneCode() { return defaults().stringForKey(DefaultsKey::kOneCodePerDevice).value_or(""); }

}  // namespace AccountState
