/*
 * Sends the push-registration and brightness requests through one raw-reply HTTP client owned by a
 * process-wide helper. Push requests post fields and hand back the reply parsed as JSON, while
 * brightness uses GET and hands back the body as text. Both log failures, with the address
 * redacted, before calling the caller's failure path.
 */
#include "core/ServerManager.h"

#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/Values.h"
#include "platform/net/HttpClient.h"

namespace {

void logFailure(const net::HttpTask& task, const net::HttpError& error) {
    base::Log::log(base::Log::redacted("Error [" + task.url + "]: " + error.localizedDescription));
}

// An empty body and anything the service-reply JSON parser discards both come out as no reply, so
// callers cannot tell them apart.
std::optional<nlohmann::json> parseReply(const std::string& data) {
    if (data.empty()) return std::nullopt;
    auto parsed = base::OutsideJson::parse(data, base::OutsideJson::Kind::serviceReply);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace

// Made on first use and never deleted, so it is not destroyed at exit.
ServerManager& ServerManager::sharedManager() {
    static ServerManager* shared = new ServerManager();
    return *shared;
}

// Raw mode leaves the body as bytes, so parseReply decides what counts as JSON; each request times
// out after 25 seconds.
ServerManager::ServerManager() {
    net::HttpClient::Options options;
    options.replyMode = net::ReplyMode::Raw;
    options.requestTimeout = 25;
    manager_ = net::HttpClient::create(options);
}

// Success always calls back with a null error, even when the body was not JSON; failure logs
// first, then calls back with no reply and the error.
void ServerManager::postPushRequest(const std::string& address, const nlohmann::json& parameters,
                                    Completion completion) {
    manager_->post(
        address, parameters,
        [completion](const net::HttpTask&, const net::Reply& reply) {
            if (completion) completion(parseReply(reply.data), nullptr);
        },
        [completion](const net::HttpTask& task, const net::HttpError& error) {
            logFailure(task, error);
            if (completion) completion(std::nullopt, &error);
        });
}

void ServerManager::postPushRegistration(const std::string& endpoint, const std::string& playerID,
                                         const std::string& translationID, const char* doneLine,
                                         Completion completion) {
    // For example playerID "p1" and translationID "c9" post
    // {"player_id":"p1","translation_id":"c9"}.
    nlohmann::json fields = {{"player_id", playerID}, {"translation_id", translationID}};
    postPushRequest(ServiceAddress::api(endpoint), fields,
                    [completion, doneLine](const std::optional<nlohmann::json>& reply, const net::HttpError* error) {
                        // Logs the reply's JSON passed through the outside-text marker when there
                        // is one, else the fixed done line.
                        base::Log::log(reply ? base::Log::outside(reply->dump()) : doneLine);
                        if (completion) completion(reply, error);
                    });
}

void ServerManager::setPushTranslationWithPlayerID(const std::string& playerID, const std::string& translationID,
                                                   Completion completion) {
    postPushRegistration("push/set_push_translation.php", playerID, translationID, "Did set push translation!",
                         std::move(completion));
}

void ServerManager::deletePushTranslationWithPlayerID(const std::string& playerID, const std::string& translationID,
                                                      Completion completion) {
    postPushRegistration("push/delete_push_translation.php", playerID, translationID, "Did delete Translations!",
                         std::move(completion));
}

void ServerManager::setBrightnessLevelWithTranslationCode(const std::string& code, double level,
                                                          BrightnessSuccess success, BrightnessFailure failure) {
    // The level is sent as fixed-point text with six decimals, so 0.5 becomes "0.500000".
    nlohmann::json parameters = {{"code", code}, {"bright", base::values::formatNumber(level, "%f")}};
    manager_->get(
        ServiceAddress::api("add_bright.php"), parameters,
        [success](const net::HttpTask&, const net::Reply& reply) {
            if (success) success(reply.data.empty() ? std::nullopt : std::optional<std::string>(reply.data));
        },
        [failure](const net::HttpTask& task, const net::HttpError& error) {
            logFailure(task, error);
            if (failure) failure(error);
        });
}
