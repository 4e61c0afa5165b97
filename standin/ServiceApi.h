#pragma once
// The service's endpoints under /api/: each reads the decoded fields of a request, checks them,
// updates the record store and answers JSON the way the makers' scripts do ("code" "0" or "status"
// "success" on success; "code" "1" with a message when a field is wrong).
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "standin/StandinServer.h"

namespace standin {

class Store;

struct Reply {
    int status = 200;
    nlohmann::json body;
};

class ServiceApi {
public:
    explicit ServiceApi(std::shared_ptr<Store> store);

    // The endpoint's reply, or nothing when no endpoint serves this method and path.
    std::optional<Reply> handle(const RecordedRequest& request);

    // The next check_code request is answered with this code instead of the one it asks for.
    // Throws std::invalid_argument when it is no connect code.
    void replaceNextCheckedCode(const std::string& code);

    Store& store() { return *store_; }

private:
    using Endpoint = Reply (ServiceApi::*)(const RecordedRequest&);

    Reply checkCode(const RecordedRequest& request);
    Reply updateUser(const RecordedRequest& request);
    Reply registration(const RecordedRequest& request);
    Reply login(const RecordedRequest& request);
    Reply sendRecording(const RecordedRequest& request);
    Reply setPushTranslation(const RecordedRequest& request);
    Reply deletePushTranslation(const RecordedRequest& request);
    Reply addBright(const RecordedRequest& request);
    Reply changePushRegistration(const RecordedRequest& request, bool registered);

    std::string codeToHandOut(const std::string& asked);

    std::shared_ptr<Store> store_;
    std::map<std::pair<std::string, std::string>, Endpoint> endpoints_;
    std::mutex replacementMutex_;
    std::optional<std::string> nextReplacement_;
};

}  // namespace standin
