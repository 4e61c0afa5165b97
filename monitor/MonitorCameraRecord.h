#pragma once
// The camera's record as the monitor screen reads it: each field of the service's camera record
// (from the info query or from MQTT) turned into the value the screen acts on. The service sends
// numbers either as JSON numbers or as numeric texts; a missing key, a JSON null and a value of
// an unexpected kind all read as missing (0, the empty text, or no value). "online" counts only
// as a non-empty text. The camera role reads the same record by its own rules; this reader is
// the monitor's alone and shares only the value coercions of base::values.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

struct MonitorCameraRecord {
    // Quality levels the record may ask for: 0 full HD, 1 HD, 2 SD.
    static constexpr int kHighestQualityLevel = 0;
    static constexpr int kLowestQualityLevel = 2;

    // "online": "0" offline, any other text online; nothing when not a non-empty text.
    std::optional<std::string> online;
    // "last_online_ago" in whole seconds; -1 when it is not a non-empty text.
    int64_t lastOnlineAgo = -1;
    bool nightMode = false;
    int32_t brightLevel = 0;
    double batteryLevel = 0;
    // "camera": the front camera is in use.
    bool frontCamera = false;
    bool torch = false;
    bool charging = false;
    int64_t restart = 0;
    // Only a text; anything else reads as the empty text.
    std::string networkType;
    bool locked = false;
    bool hd = false;
    // Clamped to 0..2; nothing when the record has no level.
    std::optional<int32_t> hdLevel;
    bool recording = false;
    int32_t audioMotion = 0;
    int32_t videoMotion = 0;
    int32_t autoRecordVideo = 0;
    int32_t autoRecordAudio = 0;
    // Present fields only; a value that is not text reads as the empty text (clears the base).
    std::optional<std::string> rtmpBase;
    std::optional<std::string> hlsBase;

    // A record that is not a JSON object reads as an all-missing record.
    static MonitorCameraRecord read(const nlohmann::json& record);
};
