#pragma once
// The camera's state record (`CameraInfoRecord`) as the service hands it out, in the reply of
// "get_info.php" and on the camera's info topic: every field the camera and the monitor read, with
// the values of an idle camera that is online, overlaid with the fields that commands and tests
// set. Values are texts, as the service's database gives them ("1", "0.5"); "hd_level" is null
// until a monitor sends a level. The stream bases and the transport ("rtmp_base", "hls_base",
// "webrtc_base", "video_transport") are left out until set, so the phones keep their own.
#include <nlohmann/json.hpp>
#include <string>

namespace standin {

nlohmann::json cameraRecord(const std::string& code, const nlohmann::json& setFields);

}  // namespace standin
