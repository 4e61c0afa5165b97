/*
 * Builds the account service's form and query requests, sends each on a new HTTP client that hands
 * back raw bytes, and turns those bytes into judged reply records for the caller. Each send
 * overload takes the same path: the request supplies its fields or address, the success lambda
 * parses the body with the matching parse(), logs a refusal with the endpoint and status, and
 * passes the reply on. A transport error is logged with the task's address and then reaches the
 * failure handler when one was given. All parsing reads values through textOf, so a missing key or
 * a value that is neither text nor a whole number reads as empty.
 */
#include "account/AccountRequests.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "core/QZLocalizationSystem.h"
#include "core/ServiceAddress.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"

using json = nlohmann::json;

namespace {

// Every reply body goes through here, so all four replies are read with the same serviceReply
// kind.
json parsed(const std::string& body) { return base::OutsideJson::parse(body, base::OutsideJson::Kind::serviceReply); }

// A missing "code" reads as null and is refused. A numeric code is refused too, because
// nlohmann::json compares the number 0 unequal to the string "0", so {"code":0} is not accepted.
bool isAccepted(const json& reply) { return reply.is_object() && reply.value("code", json()) == "0"; }

// A text value as text, a whole number as its digits, anything else as empty.
std::string textOf(const json& holder, const char* key) {
    // The contains check must come first: on a const nlohmann::json, operator[] with a missing key
    // is not allowed.
    if (!holder.is_object() || !holder.contains(key)) return {};
    const auto& value = holder[key];
    if (value.is_string()) return value.get<std::string>();
    // For example, {"id": 42} gives "42", while {"id": 4.2} or {"id": true} gives "".
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    return {};
}

void logFailure(const net::HttpTask& task, const net::HttpError& error) {
    // The whole message, address included, passes through Log::redacted. This matters for the
    // deletion request, whose address carries user_id and token in its query.
    base::Log::log(base::Log::redacted("Error [" + task.url + "]: " + error.localizedDescription));
}

void logRefusal(const std::string& endpoint, const std::string& status) {
    base::Log::log("Account request " + endpoint + " refused: " + status);
}

// A fresh client is made per request. Replies stay raw so the parse functions here decide how the
// bytes become JSON.
std::shared_ptr<net::HttpClient> rawClient() {
    net::HttpClient::Options options;
    options.replyMode = net::ReplyMode::Raw;
    return net::HttpClient::create(options);
}

void postForm(const char* endpoint, const json& fields, std::function<void(const std::string& body)> replied,
              AccountRequests::Failure failed) {
    rawClient()->post(
        ServiceAddress::api(endpoint), fields,
        [replied = std::move(replied)](const net::HttpTask&, const net::Reply& reply) { replied(reply.data); },
        [failed = std::move(failed)](const net::HttpTask& task, const net::HttpError& error) {
            logFailure(task, error);
            // The failure handler may be empty, and then a transport error is only logged.
            if (failed) failed();
        });
}

}  // namespace

// The digest is unsalted, so the same password always yields the same hex text.
std::string passwordDigest(const std::string& password) { return base::crypto::sha256Hex(password); }

json LoginRequest::formFields() const {
    // The password key carries whatever the caller put in the field, a digest or a provider's
    // account id.
    return {{"email", email}, {"phone_code", phoneCode}, {"password", password}};
}

LoginReply LoginReply::parse(const std::string& body) {
    const json reply = parsed(body);
    LoginReply result;
    // The status is read before the acceptance check, so a refused reply still carries the
    // service's status for logRefusal.
    result.status = textOf(reply, "status");
    if (!isAccepted(reply)) return result;
    // An accepted reply without an account in it cannot sign anybody in: a refusal.
    const json data = reply.value("data", json());
    // Only the first element of "data" is read. For example, {"code":"0","data":[]} leaves
    // accepted false but keeps the status.
    if (!data.is_array() || data.empty() || !data[0].is_object()) return result;
    result.accountId = textOf(data[0], "id");
    result.email = textOf(data[0], "email");
    // A first element without a text or integer "id" stays refused even though the code was "0".
    result.accepted = !result.accountId.empty();
    return result;
}

json RegistrationRequest::formFields() const {
    return {{"email", email}, {"phone_code", phoneCode}, {"password", password}, {"reg_type", regType}};
}

bool RegistrationReply::isEmailTaken() const {
    std::string lower = message;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. Only ASCII letters
    // change case.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // For example, "Email ALREADY registered" lowers to contain "already" and counts as taken.
    return lower.find("already") != std::string::npos;
}

RegistrationReply RegistrationReply::parse(const std::string& body) {
    const json reply = parsed(body);
    RegistrationReply result;
    result.status = textOf(reply, "status");
    result.message = textOf(reply, "message");
    result.accountId = textOf(reply, "id");
    // Acceptance needs both code "0" and a top-level "id": {"code":"0","message":"ok"} is a
    // refusal.
    result.accepted = isAccepted(reply) && !result.accountId.empty();
    return result;
}

json ChangePasswordRequest::formFields() const {
    return {{"current_password", currentPassword}, {"new_password", newPassword}, {"email", email}};
}

ChangePasswordReply ChangePasswordReply::parse(const std::string& body) {
    const json reply = parsed(body);
    return {isAccepted(reply), textOf(reply, "status")};
}

DeleteAccountReply DeleteAccountReply::parse(const std::string& body) {
    const json reply = parsed(body);
    // A body that is not a JSON object gives the default, refused false, so it counts as done.
    if (!reply.is_object()) return {};
    const std::string status = textOf(reply, "status");
    // When a code is present, the reply is refused exactly when the code is not the string "0":
    // {"code":"1"} is refused, while {"code":"0","status":"error"} is done.
    if (reply.contains("code")) return {!isAccepted(reply), status};
    // Without a code the status speaks: anything but success is no deletion.
    return {!status.empty() && status != "success", status};
}

std::string DeleteAccountRequest::address() const {
    return ServiceAddress::api(kEndpoint, net::QueryBuilder().add("user_id", userId).add("token", token));
}

namespace AccountRequests {

void send(const LoginRequest& request, std::function<void(const LoginReply&)> replied, Failure failed) {
    postForm(LoginRequest::kEndpoint, request.formFields(),
             [replied = std::move(replied)](const std::string& body) {
                 const auto reply = LoginReply::parse(body);
                 // A refusal is logged, but the reply still reaches replied, which must check
                 // accepted itself.
                 if (!reply.accepted) logRefusal(LoginRequest::kEndpoint, reply.status);
                 replied(reply);
             },
             std::move(failed));
}

void send(const RegistrationRequest& request, std::function<void(const RegistrationReply&)> replied,
          Failure failed) {
    postForm(RegistrationRequest::kEndpoint, request.formFields(),
             [replied = std::move(replied)](const std::string& body) {
                 const auto reply = RegistrationReply::parse(body);
                 if (!reply.accepted) logRefusal(RegistrationRequest::kEndpoint, reply.status);
                 replied(reply);
             },
             std::move(failed));
}

void send(const ChangePasswordRequest& request, std::function<void(const ChangePasswordReply&)> replied,
          Failure failed) {
    postForm(ChangePasswordRequest::kEndpoint, request.formFields(),
             [replied = std::move(replied)](const std::string& body) {
                 const auto reply = ChangePasswordReply::parse(body);
                 if (!reply.accepted) logRefusal(ChangePasswordRequest::kEndpoint, reply.status);
                 replied(reply);
             },
             std::move(failed));
}

void send(const DeleteAccountRequest& request, std::function<void(const DeleteAccountReply&)> replied,
          Failure failed) {
    // Deletion is a GET with an empty JSON object and its parameters in the address, so it cannot
    // go through postForm. Its failure lambda repeats postForm's.
    rawClient()->get(
        request.address(), json::object(),
        [replied = std::move(replied)](const net::HttpTask&, const net::Reply& reply) {
            const auto judged = DeleteAccountReply::parse(reply.data);
            // Deletion replies carry refused rather than accepted, so the log condition is not
            // negated here.
            if (judged.refused) logRefusal(DeleteAccountRequest::kEndpoint, judged.status);
            replied(judged);
        },
        [failed = std::move(failed)](const net::HttpTask& task, const net::HttpError& error) {
            logFailure(task, error);
            if (failed) failed();
        });
}

std::string remindPasswordAddress() {
    std::string language = QZLocalizationSystem::sharedInstance().getLanguage();
    // An empty language from the localization system falls back to "en".
    if (language.empty()) language = "en";
    return ServiceAddress::api("remind_password.php", net::QueryBuilder().add("lang", language));
}

}  // namespace AccountRequests
