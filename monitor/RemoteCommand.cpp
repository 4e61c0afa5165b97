/*
 * Builds and sends the monitor's one-field commands. Both `send` overloads put the camera's code
 * and one field into a query on the service's API base and pass the address to `sendTo`. `sendTo`
 * issues a GET and turns the answer or the error into the optional callbacks, without looking at
 * the reply.
 */
#include "monitor/RemoteCommand.h"

#include <nlohmann/json.hpp>

#include "core/ServiceAddress.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"

namespace RemoteCommand {

void sendTo(const std::string& address, std::function<void()> onSuccess, std::function<void()> onFailure) {
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(
            address, nlohmann::json::object(),
            [onSuccess = std::move(onSuccess)](const net::HttpTask&, const net::Reply&) {
                // The callbacks default to empty, and calling an empty std::function throws, so
                // each one is tested first.
                if (onSuccess) onSuccess();
            },
            [onFailure = std::move(onFailure)](const net::HttpTask&, const net::HttpError&) {
                if (onFailure) onFailure();
            });
}

void send(const std::string& endpoint, const std::string& code, const std::string& field, int value,
          std::function<void()> onSuccess, std::function<void()> onFailure) {
    sendTo(ServiceAddress::api(endpoint, net::QueryBuilder().add("code", code).add(field, value)), std::move(onSuccess),
           std::move(onFailure));
}

// This overload takes no failure callback, so `sendTo` gets an empty one and a failed request goes
// unnoticed by the caller.
void send(const std::string& endpoint, const std::string& code, const std::string& field, double value,
          const char* format, std::function<void()> onSuccess) {
    sendTo(ServiceAddress::api(endpoint, net::QueryBuilder().add("code", code).add(field, value, format)),
           std::move(onSuccess));
}

}  // namespace RemoteCommand
