#pragma once
// What the account screens ask of the service besides sign-in and sign-up: "change_password.php"
// (a form with the account's e-mail and the digests of the current and the new password; the
// current one must be right) and "deleteme.php" (user_id and token; the account and the cameras
// linked to it go), and the page "remind_password.php" that the sign-in screen opens in the
// browser (in the language its "lang" names; the service mails the reset link). Passwords are kept only as salted hashes (see PasswordHash.h).
#include <memory>

#include "standin/Endpoints.h"

namespace standin {

class Store;

class AccountScreensApi {
public:
    explicit AccountScreensApi(std::shared_ptr<Store> store);

    static void addEndpoints(const std::shared_ptr<AccountScreensApi>& api, EndpointTable& table);

private:
    Reply changePassword(const RecordedRequest& request);
    Reply deleteAccount(const RecordedRequest& request);
    Reply remindPassword(const RecordedRequest& request);

    std::shared_ptr<Store> store_;
};

}  // namespace standin
