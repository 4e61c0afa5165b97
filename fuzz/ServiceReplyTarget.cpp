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

void fuzzServiceReply(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = base::OutsideJson::parse(text, base::OutsideJson::Kind::serviceReply);
    if (reply.is_discarded()) return;
    nlohmann::json copy = reply;
    (void)copy.dump();
    const auto* records = base::values::find(reply, "data");
    const auto* record = records && records->is_array() && !records->empty() ? &records->front() : records;
    if (record) {
        CameraInfoRecord::read(*record).autoRecording();
        MonitorCameraRecord::read(*record);
    }
    MqttInfoCommand::parse(text);
    MqttTalkCommand::parse(text);
}
