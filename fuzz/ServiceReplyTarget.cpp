// A service reply's text through the JSON entry point into what reads it: the camera's and the
// monitor's readers of a camera record (info polls, lists), and the MQTT commands' readers.
#include <string_view>

#include <nlohmann/json.hpp>

#include "camera/CameraInfoRecord.h"
#include "core/link/MqttMessages.h"
#include "fuzz/FuzzTargets.h"
#include "monitor/MonitorCameraRecord.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/Values.h"

namespace {

void readRecord(const nlohmann::json& record) {
    CameraInfoRecord::read(record).autoRecording();
    MonitorCameraRecord::read(record);
}

}  // namespace

void fuzzServiceReply(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = base::OutsideJson::parse(text, base::OutsideJson::Kind::serviceReply);
    if (reply.is_discarded()) return;
    nlohmann::json copy = reply;
    (void)copy.dump();
    // One record (an info reply) or a list of them (a poll reply, the camera list).
    const auto* records = base::values::find(reply, "data");
    if (records && records->is_array()) {
        for (const auto& record : *records) readRecord(record);
    } else if (records) {
        readRecord(*records);
    }
    MqttInfoCommand::parse(text);
    MqttTalkCommand::parse(text);
}
