#include "standin/CameraRecord.h"

namespace standin {

namespace {

// Recordings last as long as the shortest length the monitor offers until one is chosen.
const nlohmann::json kIdleCamera = {
    {"online", "1"},
    {"last_online_ago", "0"},
    {"title", ""},
    {"night_mode", "0"},
    {"bright_level", "0"},
    {"camera", "0"},
    {"torch", "0"},
    {"locked", "0"},
    {"hd", "0"},
    {"hd_level", nullptr},
    {"audioMotion", "0"},
    {"videoMotion", "0"},
    {"autorecord_audio", "0"},
    {"autorecord_video", "0"},
    {"autorecord_audio_time", "10"},
    {"autorecord_video_time", "10"},
    {"btn_restart", "0"},
    {"restart", "0"},
    {"is_recording", "0"},
    {"bat_level", ""},
    {"is_charging", "0"},
    {"network_type", ""},
};

}  // namespace

nlohmann::json cameraRecord(const std::string& code, const nlohmann::json& setFields) {
    nlohmann::json record = kIdleCamera;
    record.update(setFields);
    record["code"] = code;
    return record;
}

}  // namespace standin
