#pragma once
// The camera's record at the service: "get_info.php" hands it to the camera and the monitor, and
// the `RemoteCommand` family of GETs ("send_nightMode.php", "send_hd.php", ..., "add_bright.php",
// "push/add_charge.php") each set their fields of it; after every change the whole record is
// published, retained, on the camera's info topic. "send_talk.php" relays talk-back start and
// stop on the talk topic. Changes and their publishes are serialised, so the retained record is
// always the newest one.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "standin/Endpoints.h"

namespace standin {

class CommandRelay;
class Store;
struct RecordCommand;

class CameraRecordApi {
public:
    CameraRecordApi(std::shared_ptr<Store> store, std::shared_ptr<CommandRelay> relay);

    static void addEndpoints(const std::shared_ptr<CameraRecordApi>& api, EndpointTable& table);

    nlohmann::json record(const std::string& code) const;
    // Sets the fields (a JSON object) and publishes the record, as a command does.
    void updateRecord(const std::string& code, const nlohmann::json& fields);

private:
    Reply getInfo(const RecordedRequest& request);
    Reply applyCommand(const RecordCommand& command, const RecordedRequest& request);
    Reply sendTalk(const RecordedRequest& request);

    std::shared_ptr<Store> store_;
    std::shared_ptr<CommandRelay> relay_;
    std::mutex updateMutex_;
};

}  // namespace standin
