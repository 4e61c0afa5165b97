/*
 * Makes the phone's connect code, stores it together with the activated flag, and sends it to
 * check_code.php; the reply decides whether the stored code stays or is overwritten. activate is
 * the entry point. confirmWithService sends the request, takeReply sorts the answer into keep,
 * confirm or replace, and replaceCode is the only step that writes a code coming from the service.
 * The completion captures a shared pointer obtained from shared_from_this, which requires the
 * object to be owned through the pointer that create returns.
 */
#include "core/PhoneCodeActivation.h"

#include <nlohmann/json.hpp>

#include "core/AppKeys.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/system/PushService.h"

namespace {

// The journal event for an offered code that ConnectCode::normalized rejects.
constexpr const char* kRefusedReplacementEvent = "check_code_refused";

// The "code" of a JSON object reply when it is a non-empty text.
std::optional<std::string> offeredCode(const std::string& body) {
    const auto reply = base::OutsideJson::parse(body, base::OutsideJson::Kind::serviceReply);
    if (!reply.is_object()) return std::nullopt;
    const auto found = reply.find("code");
    // A missing, non-text or empty "code" counts as no code at all, so a numeric code is ignored
    // rather than taken.
    if (found == reply.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

std::shared_ptr<PhoneCodeActivation> PhoneCodeActivation::create() {
    return std::shared_ptr<PhoneCodeActivation>(new PhoneCodeActivation());
}

bool PhoneCodeActivation::isActivated() {
    return base::UserDefaults::standard().boolForKey(DefaultsKey::kOneCodePerDeviceActivated);
}

std::string PhoneCodeActivation::activate() {
    const std::string code = ConnectCode::generate();
    auto& defaults = base::UserDefaults::standard();
    defaults.setString(code, DefaultsKey::kOneCodePerDevice);
    // The flag is set before any reply arrives, so isActivated reports true from here on, even
    // when the check never answers.
    defaults.setBool(true, DefaultsKey::kOneCodePerDeviceActivated);
    defaults.synchronize();
    base::Log::log("Phone code " + code + " made; confirming it with the service");
    confirmWithService(code);
    return code;
}

void PhoneCodeActivation::confirmWithService(const std::string& code) {
    net::HttpClient::Options options;
    options.requestTimeout = kCheckTimeout;
    options.replyMode = net::ReplyMode::Raw;
    const std::string url = ServiceAddress::api("check_code.php", net::QueryBuilder().add("code", code));
    net::HttpClient::create(options)->get(
        url, nlohmann::json::object(),
        [self = shared_from_this(), code](const net::HttpTask&, const net::Reply& reply) { self->takeReply(code, reply); },
        [](const net::HttpTask& task, const net::HttpError&) {
            // A transport failure is only logged; the code that activate stored stays as the
            // phone's code.
            base::Log::log(base::Log::redacted("Error [" + task.url + "]: check_code failed"));
        });
}

void PhoneCodeActivation::takeReply(const std::string& localCode, const net::Reply& reply) {
    const auto offered = offeredCode(reply.data);
    if (!offered) {
        base::Log::log("check_code: no code in the reply; keeping " + localCode);
        return;
    }
    // The offered text is used only in the form ConnectCode::normalized returns. That result, not
    // the raw text, is compared with the local code and stored.
    const auto replacement = ConnectCode::normalized(*offered);
    if (!replacement) {
        base::Log::log("check_code: the service offered no valid code; keeping " + localCode);
        QZDiagnostics::journal(kRefusedReplacementEvent);
        return;
    }
    // An offered code equal to the local one needs no write and no new push tag.
    if (*replacement == localCode) {
        base::Log::log("check_code: phone code " + localCode + " confirmed");
        return;
    }
    replaceCode(*replacement);
}

void PhoneCodeActivation::replaceCode(const std::string& code) {
    auto& defaults = base::UserDefaults::standard();
    // Only the code is rewritten; the activated flag set by activate stays as it is.
    defaults.setString(code, DefaultsKey::kOneCodePerDevice);
    defaults.synchronize();
    sys::PushService::shared().sendTag(kStreamIdTag, code);
    base::Log::log("check_code: the service handed out " + code + " as the phone code");
}
