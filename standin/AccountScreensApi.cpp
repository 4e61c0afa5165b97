/*
 * Answers the password change, account deletion and password reminder endpoints: each handler
 * checks its fields, calls at most one Store operation and answers with succeeded(), failure() or
 * accountRefusal().
 */
#include "standin/AccountScreensApi.h"

#include "standin/AccountApi.h"
#include "standin/Store.h"

namespace standin {

namespace {


// Password forms are read from the body alone: a password written into an address is refused.
std::optional<std::string> formField(const RecordedRequest& request, const std::string& name) {
    // Only the form body is searched, and an empty value counts as absent.
    const auto found = request.form.find(name);
    if (found == request.form.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

}  // namespace

AccountScreensApi::AccountScreensApi(std::shared_ptr<Store> store) : store_(std::move(store)) {}

void AccountScreensApi::addEndpoints(const std::shared_ptr<AccountScreensApi>& api, EndpointTable& table) {
    table[{"POST", "/api/change_password.php"}] = endpointOf(api, &AccountScreensApi::changePassword);
    table[{"GET", "/api/deleteme.php"}] = endpointOf(api, &AccountScreensApi::deleteAccount);
    table[{"GET", "/api/remind_password.php"}] = endpointOf(api, &AccountScreensApi::remindPassword);
}

Reply AccountScreensApi::changePassword(const RecordedRequest& request) {
    const auto email = formField(request, "email");
    const auto current = formField(request, "current_password");
    const auto replacement = formField(request, "new_password");
    if (!email || !current || !replacement) return accountRefusal("missing email or password");
    // The store decides whether the current password matches; a false answer is reported as a
    // wrong current password.
    if (!store_->changeAccountPassword(*email, *current, *replacement)) return accountRefusal("Wrong current password");
    return succeeded();
}

// The token itself is checked for every request that carries one; here it must be there.
Reply AccountScreensApi::deleteAccount(const RecordedRequest& request) {
    const auto userId = nonEmptyField(request, "user_id");
    if (!userId || !nonEmptyField(request, "token")) return accountRefusal("user_id and token required");
    // A false answer from deleteAccount is reported as no such account.
    if (!store_->deleteAccount(*userId)) return accountRefusal("no such account");
    return succeeded();
}

Reply AccountScreensApi::remindPassword(const RecordedRequest& request) {
    // Only lang is required; nothing else is read and the reply is a plain success.
    if (!nonEmptyField(request, "lang")) return failure("missing lang");
    return succeeded();
}

}  // namespace standin
