#pragma once
// What the service's endpoints share: the reply they give, the table that maps a method and a
// path to the endpoint that serves it, and the readings of request fields that all the service's
// scripts agree on ("code" "0" on success, "code" "1" with a message when a field is wrong, a
// connect code upper-cased and checked before it is used).
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "standin/StandinServer.h"

namespace standin {

struct Reply {
    int status = 200;
    nlohmann::json body;
};

using Endpoint = std::function<Reply(const RecordedRequest&)>;
// Keyed by method and path, e.g. {"GET", "/api/get_info.php"}.
using EndpointTable = std::map<std::pair<std::string, std::string>, Endpoint>;

// An endpoint that calls the method on the shared object it keeps alive.
template <class Api>
Endpoint endpointOf(std::shared_ptr<Api> api, Reply (Api::*method)(const RecordedRequest&)) {
    return [api = std::move(api), method](const RecordedRequest& request) { return ((*api).*method)(request); };
}

Reply succeeded();  // {"code":"0","status":"success"}
Reply done();       // {"code":"0"}
Reply failure(const std::string& message);

// The named field (form, else query) as a connect code; nothing when it is none.
std::optional<std::string> codeField(const RecordedRequest& request, const std::string& name);
std::optional<std::string> nonEmptyField(const RecordedRequest& request, const std::string& name);
// The file part of that name, when the request has one.
const RecordedPart* partNamed(const RecordedRequest& request, const std::string& name);

}  // namespace standin
