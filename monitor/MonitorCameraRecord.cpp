/*
 * Turns one JSON camera record into a MonitorCameraRecord through small readers that map a missing
 * or wrong-kind value to a default. numberField gates the numeric readers: integerField,
 * int32Field, flagField and doubleField all build on it. The text readers look up their keys
 * themselves, and each has its own rule for the empty text. read calls one reader per key and
 * fills the struct in a single pass.
 */
#include "monitor/MonitorCameraRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/base/Values.h"

namespace {

using nlohmann::json;
namespace values = base::values;

// Numbers and numeric texts (a JSON boolean is a number to the service's readers); null,
// arrays and objects are missing.
const json* numberField(const json& record, const char* key) {
    const json* value = values::find(record, key);
    if (!value || !(value->is_number() || value->is_string() || value->is_boolean())) return nullptr;
    return value;
}

int64_t integerField(const json& record, const char* key) {
    const json* value = numberField(record, key);
    // A missing or rejected value gives 0; turning a numeric text into an integer is left to
    // values::integerValue.
    return value ? values::integerValue(*value) : 0;
}

int32_t int32Field(const json& record, const char* key) { return static_cast<int32_t>(integerField(record, key)); }

// Any non-zero integer counts as true, so 2, "2" and true all read as set.
bool flagField(const json& record, const char* key) { return integerField(record, key) != 0; }

double doubleField(const json& record, const char* key) {
    const json* value = numberField(record, key);
    return value ? values::doubleValue(*value) : 0;
}

// Truncated toward zero, held within the 32-bit range.
int32_t truncatedInt32(double value) {
    if (std::isnan(value)) return 0;
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    // The value is truncated and then clamped, so 7.9 gives 7, -7.9 gives -7 and 3e10 gives
    // 2147483647; NaN is turned away first and gives 0.
    return static_cast<int32_t>(std::clamp(std::trunc(value), lowest, highest));
}

std::optional<std::string> nonEmptyText(const json& record, const char* key) {
    const json* value = values::find(record, key);
    // An empty text counts as missing, so "online": "" leaves the field without a value.
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
    return value->get<std::string>();
}

// A present base field: its text, or the empty text for any other kind.
std::optional<std::string> baseField(const json& record, const char* key) {
    const json* value = values::find(record, key);
    if (values::isNullOrMissing(value)) return std::nullopt;
    // Null or missing gives no value; a present number such as 5 gives the empty text.
    return value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

MonitorCameraRecord MonitorCameraRecord::read(const json& record) {
    MonitorCameraRecord reading;
    // Anything but an object keeps every default, including lastOnlineAgo at -1.
    if (!record.is_object()) return reading;
    reading.online = nonEmptyText(record, "online");
    // Only the text form is read here; a JSON number under this key leaves -1.
    if (auto ago = nonEmptyText(record, "last_online_ago")) reading.lastOnlineAgo = values::integerValue(*ago);
    reading.nightMode = flagField(record, "night_mode");
    // The level is read as a double first, so 7.5 and "7.5" both end up as 7.
    reading.brightLevel = truncatedInt32(doubleField(record, "bright_level"));
    reading.batteryLevel = doubleField(record, "bat_level");
    reading.frontCamera = flagField(record, "camera");
    reading.torch = flagField(record, "torch");
    reading.charging = flagField(record, "is_charging");
    reading.restart = integerField(record, "restart");
    // A network_type that is not text keeps the empty default.
    if (const json* network = values::find(record, "network_type"); network && network->is_string()) {
        reading.networkType = network->get<std::string>();
    }
    reading.locked = flagField(record, "locked");
    reading.hd = flagField(record, "hd");
    if (const json* level = numberField(record, "hd_level")) {
        // A present level is clamped into 0..2, so 5 reads as 2 and -1 reads as 0; an absent level
        // stays without a value.
        reading.hdLevel = static_cast<int32_t>(
            std::clamp<int64_t>(values::integerValue(*level), kHighestQualityLevel, kLowestQualityLevel));
    }
    reading.recording = flagField(record, "is_recording");
    reading.audioMotion = int32Field(record, "audioMotion");
    reading.videoMotion = int32Field(record, "videoMotion");
    reading.autoRecordVideo = int32Field(record, "autorecord_video");
    reading.autoRecordAudio = int32Field(record, "autorecord_audio");
    reading.rtmpBase = baseField(record, "rtmp_base");
    reading.hlsBase = baseField(record, "hls_base");
    return reading;
}
