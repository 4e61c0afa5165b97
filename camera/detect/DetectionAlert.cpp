/*
 * Sends one detection alert as a GET carrying the stored code and the numeric message type,
 * through a raw-reply client.
 */
#include "camera/detect/DetectionAlert.h"

#include "core/DefaultsKeys.h"
#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"

void DetectionAlert::send(PushMessageType type, Reply reply) {
    auto code = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    net::QueryBuilder query;
    query.add("translationID", code).add("message", static_cast<int>(type));
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Raw});
    net::HttpClient::Success logReply;
    // Only the logged mode gets a success handler. Otherwise logReply stays empty and is passed on
    // empty.
    if (reply == Reply::logged) {
        logReply = [](const net::HttpTask&, const net::Reply& answer) { base::Log::log(base::Log::outside(answer.data)); };
    }
    client->get(ServiceAddress::api("send_push.php", query), nullptr, std::move(logReply), nullptr);
}
