#pragma once
// The signed-in account as the user defaults keep it ("userLoggedIn", "userID", "userEmail",
// "isFBUser"): what a successful sign-in or sign-up stores, and what sign-out clears. The values
// are written together and then synchronised; the signed-in flag goes last, so it never stands
// without the account it names. Sign-out keeps "userID": from then on requests carry the phone's
// own connect code because the flag is off. Main thread.
#include <optional>
#include <string>

#include "platform/system/SignIn.h"

namespace AccountState {

// What sign-out clears, kept so that an account the service refused to delete can be put back.
struct SignedInAccount {
    std::string accountId;
    std::string email;
    bool isSocialAccount = false;
    std::optional<sys::FacebookAccessToken> facebookToken;
};

void storeSignedIn(const std::string& accountId, const std::string& email, bool isSocialAccount);
// Clears the flags and the e-mail and signs the application out of Facebook (Google stays).
void signOut();
// The signed-in account; none when nobody is signed in.
std::optional<SignedInAccount> signedInAccount();
void restore(const SignedInAccount& account);

bool isSignedIn();
bool isSocialAccount();
std::string email();
// The phone's own connect code, sent with every sign-in and sign-up.
std::string phoneCode();

}  // namespace AccountState
