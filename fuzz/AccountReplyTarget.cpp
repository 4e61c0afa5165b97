// A service reply's text through the readers of the four account replies (sign-in, sign-up,
// password change, account deletion), as the account screens get them.
#include <string>

#include "account/AccountRequests.h"
#include "fuzz/FuzzTargets.h"

void fuzzAccountReply(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto login = LoginReply::parse(body);
    if (login.accepted && login.accountId.empty()) fuzzCheckFailed("a sign-in accepted without an account");
    (void)RegistrationReply::parse(body).isEmailTaken();
    (void)ChangePasswordReply::parse(body);
    (void)DeleteAccountReply::parse(body);
}
