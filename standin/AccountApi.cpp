/*
 * Answers the account endpoints against the shared Store. addEndpoints binds each (method, path)
 * to a member through endpointOf, and each handler checks its fields, calls the Store and answers
 * with succeeded(), failure() or accountRefusal(). check_code alone has state of its own: a
 * one-shot scripted replacement code and an observer, both guarded by mutex_ and read by
 * codeToHandOut and tellCodeRegistered. The observer hears each handed-out code before checkCode
 * returns its reply.
 */
#include "standin/AccountApi.h"

#include <stdexcept>

#include "standin/ConnectCode.h"
#include "standin/Store.h"

namespace standin {

namespace {

// Account forms are read from the body alone, as the service's scripts read them: a password
// written into an address is refused rather than accepted.
std::optional<std::string> nonEmptyFormField(const RecordedRequest& request, const std::string& name) {
    // Only the form body is searched, and an empty value counts as absent, so "email=" fails like
    // a missing email.
    const auto found = request.form.find(name);
    if (found == request.form.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

}  // namespace

// Refusals still go out as HTTP 200; callers tell them apart by "code" "1", where registration and
// login answer "code" "0" on success.
Reply accountRefusal(const std::string& reason) {
    return {200, {{"code", "1"}, {"status", reason}, {"message", reason}}};
}

AccountApi::AccountApi(std::shared_ptr<Store> store) : store_(std::move(store)) {}

void AccountApi::addEndpoints(const std::shared_ptr<AccountApi>& api, EndpointTable& table) {
    table[{"GET", "/api/check_code.php"}] = endpointOf(api, &AccountApi::checkCode);
    table[{"POST", "/api/update_user.php"}] = endpointOf(api, &AccountApi::updateUser);
    table[{"POST", "/api/registration.php"}] = endpointOf(api, &AccountApi::registration);
    table[{"POST", "/api/login.php"}] = endpointOf(api, &AccountApi::login);
    table[{"POST", "/api/push/set_push_translation.php"}] = endpointOf(api, &AccountApi::setPushTranslation);
    table[{"POST", "/api/push/delete_push_translation.php"}] = endpointOf(api, &AccountApi::deletePushTranslation);
    table[{"POST", "/api/add_translation.php"}] = endpointOf(api, &AccountApi::addTranslation);
}

// The code is normalised before the lock is taken, so a bad code throws without touching the
// pending replacement; a second call before any check_code overwrites the first.
void AccountApi::replaceNextCheckedCode(const std::string& code) {
    auto replacement = ConnectCode::normalized(code);
    if (!replacement) throw std::invalid_argument("not a connect code: " + code);
    std::lock_guard lock(mutex_);
    nextReplacement_ = std::move(replacement);
}

void AccountApi::setCodeRegisteredObserver(CodeObserver observer) {
    std::lock_guard lock(mutex_);
    codeObserver_ = std::move(observer);
}

Reply AccountApi::checkCode(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const std::string handedOut = codeToHandOut(*code);
    tellCodeRegistered(handedOut);
    return {200, {{"code", handedOut}, {"status", "success"}}};
}

// The asked code when nobody holds it yet; else a scripted replacement or a fresh code, registered.
std::string AccountApi::codeToHandOut(const std::string& asked) {
    // Swapping under the lock empties nextReplacement_, so each scripted replacement serves
    // exactly one check_code even when two arrive at once.
    std::optional<std::string> replacement;
    {
        std::lock_guard lock(mutex_);
        replacement.swap(nextReplacement_);
    }
    if (replacement) {
        // The scripted code is handed out whatever registerCode answers.
        store_->registerCode(*replacement);
        return *replacement;
    }
    if (store_->registerCode(asked)) return asked;
    // The asked code is already held, so random codes are drawn until registerCode accepts one.
    std::string fresh = ConnectCode::make();
    while (!store_->registerCode(fresh)) fresh = ConnectCode::make();
    return fresh;
}

void AccountApi::tellCodeRegistered(const std::string& code) {
    // The observer is copied under the lock and called outside it, so it may call
    // setCodeRegisteredObserver or replaceNextCheckedCode without deadlocking on mutex_.
    CodeObserver observer;
    {
        std::lock_guard lock(mutex_);
        observer = codeObserver_;
    }
    if (observer) observer(code);
}

Reply AccountApi::updateUser(const RecordedRequest& request) {
    const auto userId = nonEmptyField(request, "user_id");
    if (!userId) return failure("missing user_id");
    // A missing or empty country reaches the store as std::nullopt.
    store_->saveUserReport(*userId, nonEmptyField(request, "country"));
    return succeeded();
}

Reply AccountApi::registration(const RecordedRequest& request) {
    const auto email = nonEmptyFormField(request, "email");
    const auto password = nonEmptyFormField(request, "password");
    if (!email || !password) return accountRefusal("missing email or password");
    const auto regType = request.form.find("reg_type");
    // reg_type must be exactly "0" or "1"; it is checked but not passed on.
    if (regType == request.form.end() || (regType->second != "0" && regType->second != "1")) {
        return accountRefusal("bad reg_type");
    }
    const auto account = store_->createAccount(*email, *password);
    // An empty result from createAccount is answered as a taken e-mail, with "already" in the
    // message.
    if (!account) return accountRefusal("This e-mail is already registered");
    return {200, {{"code", "0"}, {"id", account->id}}};
}

Reply AccountApi::login(const RecordedRequest& request) {
    const auto email = nonEmptyFormField(request, "email");
    const auto password = nonEmptyFormField(request, "password");
    // Missing fields and wrong credentials get the same refusal, so the reply never says which one
    // failed.
    const auto account = (email && password) ? store_->accountWithCredentials(*email, *password) : std::nullopt;
    if (!account) return accountRefusal("Wrong e-mail or password");
    const nlohmann::json data = {{"id", account->id}, {"email", account->email}, {"created", account->created}};
    return {200, {{"code", "0"}, {"data", nlohmann::json::array({data})}}};
}

Reply AccountApi::setPushTranslation(const RecordedRequest& request) { return changePushRegistration(request, true); }

Reply AccountApi::deletePushTranslation(const RecordedRequest& request) {
    return changePushRegistration(request, false);
}

// Shared by set and delete: player_id must be present and translation_id must pass codeField
// before the pair is added or removed.
Reply AccountApi::changePushRegistration(const RecordedRequest& request, bool registered) {
    const auto player = nonEmptyField(request, "player_id");
    if (!player) return failure("missing player_id");
    const auto code = codeField(request, "translation_id");
    if (!code) return failure("bad code");
    if (registered) {
        store_->addPushRegistration(*player, *code);
    } else {
        store_->removePushRegistration(*player, *code);
    }
    return succeeded();
}

// A monitor links the camera it opens to its user (an account id or the phone's own code).
Reply AccountApi::addTranslation(const RecordedRequest& request) {
    const auto userId = nonEmptyFormField(request, "user_id");
    if (!userId) return failure("missing user_id");
    const auto code = codeField(request, "translation_id");
    if (!code) return failure("bad code");
    const auto name = request.form.find("name");
    // An absent name is linked as an empty string.
    store_->linkCamera(*userId, *code, name == request.form.end() ? "" : name->second);
    return succeeded();
}

}  // namespace standin
