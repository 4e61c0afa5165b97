/*
 * fetch builds the signed request address from the shared settings and hands the caller either the
 * raw body or a bare failure. dataList and textMember then read that body defensively, so a
 * malformed reply gives an empty list or text rather than an error.
 */
#include "recordings/ServiceList.h"

#include "core/QZUserSettingsManager.h"
#include "core/ServiceAddress.h"
#include "platform/base/Log.h"
#include "platform/base/OutsideJson.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpError.h"
#include "platform/net/QueryBuilder.h"

void ServiceList::fetch(const std::string& endpoint, Success success, Failure failure) {
    const auto& settings = QZUserSettingsManager::sharedInstance();
    const auto address = ServiceAddress::api(
        endpoint, net::QueryBuilder().add("user_id", settings.getUserIdentifier()).add("token", settings.makeToken()));
    // Raw mode passes the body on unparsed; parsing is left to dataList.
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(address, nlohmann::json::object(),
              [success = std::move(success)](const net::HttpTask&, const net::Reply& reply) { success(reply.data); },
              [failure = std::move(failure)](const net::HttpTask& task, const net::HttpError& error) {
                  // The failure callback gets no detail; the URL and error text only reach the
                  // redacted log.
                  base::Log::log(base::Log::redacted("Error [" + task.url + "]: " + error.localizedDescription));
                  failure();
              });
}

nlohmann::json ServiceList::dataList(const std::string& body) {
    const auto reply = base::OutsideJson::parse(body, base::OutsideJson::Kind::serviceReply);
    // A reply that is not an object, or whose data is missing or not an array, reads as an empty
    // list.
    if (!reply.is_object()) return nlohmann::json::array();
    const auto data = reply.find("data");
    if (data == reply.end() || !data->is_array()) return nlohmann::json::array();
    return *data;
}

std::string ServiceList::textMember(const nlohmann::json& item, const char* name) {
    if (!item.is_object()) return {};
    const auto value = item.find(name);
    // A missing member and one of any other JSON type both give an empty text.
    return value != item.end() && value->is_string() ? value->get<std::string>() : std::string();
}
