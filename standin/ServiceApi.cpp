#include "standin/ServiceApi.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "standin/ConnectCode.h"
#include "standin/RequestRecord.h"
#include "standin/Store.h"

namespace standin {

namespace {

const nlohmann::json kSuccess = {{"code", "0"}, {"status", "success"}};

Reply failure(const std::string& message) { return {200, {{"code", "1"}, {"message", message}}}; }

std::optional<std::string> codeField(const RecordedRequest& request, const std::string& name) {
    const auto text = fieldOf(request, name);
    return text ? ConnectCode::normalized(*text) : std::nullopt;
}

std::optional<std::string> nonEmptyField(const RecordedRequest& request, const std::string& name) {
    auto text = fieldOf(request, name);
    return (text && !text->empty()) ? text : std::nullopt;
}

// Account forms are read from the body alone, as the service's scripts read them: a password
// written into an address is refused rather than accepted.
std::optional<std::string> nonEmptyFormField(const RecordedRequest& request, const std::string& name) {
    const auto found = request.form.find(name);
    if (found == request.form.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// The brightness as the client writes it with "%f"; read without the process locale.
std::optional<double> levelOf(const std::string& text) {
    double level = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(level)) return std::nullopt;
    return level;
}

}  // namespace

ServiceApi::ServiceApi(std::shared_ptr<Store> store) : store_(std::move(store)) {
    endpoints_ = {
        {{"GET", "/api/check_code.php"}, &ServiceApi::checkCode},
        {{"POST", "/api/update_user.php"}, &ServiceApi::updateUser},
        {{"POST", "/api/registration.php"}, &ServiceApi::registration},
        {{"POST", "/api/login.php"}, &ServiceApi::login},
        {{"GET", "/api/send_recording.php"}, &ServiceApi::sendRecording},
        {{"POST", "/api/push/set_push_translation.php"}, &ServiceApi::setPushTranslation},
        {{"POST", "/api/push/delete_push_translation.php"}, &ServiceApi::deletePushTranslation},
        {{"GET", "/api/add_bright.php"}, &ServiceApi::addBright},
    };
}

std::optional<Reply> ServiceApi::handle(const RecordedRequest& request) {
    const auto found = endpoints_.find({request.method, request.path});
    if (found == endpoints_.end()) return std::nullopt;
    return (this->*found->second)(request);
}

void ServiceApi::replaceNextCheckedCode(const std::string& code) {
    auto replacement = ConnectCode::normalized(code);
    if (!replacement) throw std::invalid_argument("not a connect code: " + code);
    std::lock_guard lock(replacementMutex_);
    nextReplacement_ = std::move(replacement);
}

Reply ServiceApi::checkCode(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    return {200, {{"code", codeToHandOut(*code)}, {"status", "success"}}};
}

// The asked code when nobody holds it yet; else a scripted replacement or a fresh code, registered.
std::string ServiceApi::codeToHandOut(const std::string& asked) {
    std::optional<std::string> replacement;
    {
        std::lock_guard lock(replacementMutex_);
        replacement.swap(nextReplacement_);
    }
    if (replacement) {
        store_->registerCode(*replacement);
        return *replacement;
    }
    if (store_->registerCode(asked)) return asked;
    std::string fresh = ConnectCode::make();
    while (!store_->registerCode(fresh)) fresh = ConnectCode::make();
    return fresh;
}

Reply ServiceApi::updateUser(const RecordedRequest& request) {
    const auto userId = nonEmptyField(request, "user_id");
    if (!userId) return failure("missing user_id");
    store_->saveUserReport(*userId, nonEmptyField(request, "country"));
    return {200, kSuccess};
}

Reply ServiceApi::registration(const RecordedRequest& request) {
    const auto email = nonEmptyFormField(request, "email");
    const auto password = nonEmptyFormField(request, "password");
    if (!email || !password) return failure("missing email or password");
    const auto regType = request.form.find("reg_type");
    if (regType == request.form.end() || (regType->second != "0" && regType->second != "1")) {
        return failure("bad reg_type");
    }
    const auto account = store_->createAccount(*email, *password);
    if (!account) return failure("This e-mail is already registered");
    return {200, {{"code", "0"}, {"id", account->id}}};
}

Reply ServiceApi::login(const RecordedRequest& request) {
    const auto email = nonEmptyFormField(request, "email");
    const auto password = nonEmptyFormField(request, "password");
    const auto account = (email && password) ? store_->accountWithCredentials(*email, *password) : std::nullopt;
    if (!account) return failure("Wrong e-mail or password");
    const nlohmann::json data = {{"id", account->id}, {"email", account->email}, {"created", account->created}};
    return {200, {{"code", "0"}, {"data", nlohmann::json::array({data})}}};
}

Reply ServiceApi::sendRecording(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto enabled = fieldOf(request, "enabled");
    if (enabled != "0" && enabled != "1") return failure("bad enabled");
    store_->setRecordingEnabled(*code, enabled == "1");
    return {200, {{"code", "0"}}};
}

Reply ServiceApi::setPushTranslation(const RecordedRequest& request) { return changePushRegistration(request, true); }

Reply ServiceApi::deletePushTranslation(const RecordedRequest& request) {
    return changePushRegistration(request, false);
}

Reply ServiceApi::changePushRegistration(const RecordedRequest& request, bool registered) {
    const auto player = nonEmptyField(request, "player_id");
    if (!player) return failure("missing player_id");
    const auto code = codeField(request, "translation_id");
    if (!code) return failure("bad code");
    if (registered) {
        store_->addPushRegistration(*player, *code);
    } else {
        store_->removePushRegistration(*player, *code);
    }
    return {200, kSuccess};
}

Reply ServiceApi::addBright(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto level = levelOf(fieldOf(request, "bright").value_or(""));
    if (!level) return failure("bad bright");
    store_->setBrightness(*code, *level);
    return {200, {{"code", "0"}}};
}

}  // namespace standin
