/*
 * Reports the user to the service at launch. send posts the user identifier and, when known, the
 * region, and only after that succeeds does it send the not-recording notice. Each request uses a
 * fresh raw-reply client, and failures are only logged.
 */
#include "core/UserReport.h"

#include <nlohmann/json.hpp>

#include "core/DefaultsKeys.h"
#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/system/Device.h"

namespace UserReport {

namespace {

std::shared_ptr<net::HttpClient> rawClient() {
    net::HttpClient::Options options;
    options.replyMode = net::ReplyMode::Raw;
    return net::HttpClient::create(options);
}

void logFailure(const net::HttpTask& task, const net::HttpError& error) {
    base::Log::log(base::Log::redacted("Error [" + task.url + "]: " + error.localizedDescription));
}

void sendNotRecording() {
    // The phone's stored code goes out as it is, empty when none is stored; the reply is ignored.
    const std::string code = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    const auto query = net::QueryBuilder().add("code", code).add("enabled", 0);
    rawClient()->get(ServiceAddress::api("send_recording.php", query), nlohmann::json::object(),
                     [](const net::HttpTask&, const net::Reply&) {}, logFailure);
}

}  // namespace

void send() {
    nlohmann::json fields = {{"user_id", QZUserSettingsManager::sharedInstance().getUserIdentifier()}};
    const std::string region = sys::Device::current().region();
    // An empty region leaves the country field out rather than sending it blank.
    if (!region.empty()) fields["country"] = region;
    rawClient()->post(
        ServiceAddress::api("update_user.php"), fields,
        [](const net::HttpTask&, const net::Reply&) {
            base::Log::log("update_user: user reported");
            sendNotRecording();
        },
        logFailure);
}

}  // namespace UserReport
