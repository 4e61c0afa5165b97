/*
 * Builds and reads the JSON payloads that travel on a camera's topics. Topic names are formed from
 * the code and recognised only by their fixed suffixes. The state payload is assembled by string
 * concatenation, with helpers that quote strings and print numbers independent of locale. Incoming
 * commands are parsed through OutsideJson and accepted only as JSON objects, and a missing or
 * non-numeric number becomes 0.
 */
#include "core/link/MqttMessages.h"

#include <charconv>

#include "platform/base/OutsideJson.h"

namespace {

constexpr const char* kAppName = "zorvik";

std::string quoted(const std::string& text) {
    // Compact output with non-ASCII kept as UTF-8. The replace handler substitutes invalid UTF-8
    // instead of throwing, so a bad version string still yields valid JSON.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string decimal(int64_t value) {
    // 24 bytes hold any int64 with its sign; the longest is the 20 characters of the minimum
    // value.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::string twoDecimals(double value) {
    char digits[32];
    // Always two decimals with a '.' separator, for example 0.5 gives "0.50" and 1 gives "1.00".
    auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2).ptr;
    return std::string(digits, end);
}

std::optional<nlohmann::json> jsonObject(std::string_view payload) {
    auto parsed = base::OutsideJson::parse(payload, base::OutsideJson::Kind::mqttPayload);
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

nlohmann::json numberOrZero(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    // A present but non-numeric value, for example "server_ts":"123", also yields 0.
    return found != object.end() && found->is_number() ? *found : nlohmann::json(0);
}

}  // namespace

namespace MqttTopic {

std::string state(const std::string& code) { return "cam/" + code + "/state"; }
std::string info(const std::string& code) { return "cam/" + code + "/cmd/info"; }
std::string talk(const std::string& code) { return "cam/" + code + "/cmd/talk"; }

// Suffix test only: "cam/x/cmd/info" is not a state topic, but the code segment itself is never
// checked.
bool isState(std::string_view topic) { return topic.ends_with("/state"); }
bool isInfo(std::string_view topic) { return topic.ends_with("/cmd/info"); }
bool isTalk(std::string_view topic) { return topic.ends_with("/cmd/talk"); }

}  // namespace MqttTopic

std::string MqttStatePayload::text() const {
    // The talk and background fields depend on live, so online 0 drops them even while talkPlaying
    // is set.
    bool live = online == 1;
    std::string out = "{\"online\":" + decimal(online) + ",\"app\":\"" + kAppName + "\",\"ver\":" + quoted(version);
    if (battery >= 0) out += ",\"battery\":" + decimal(battery);
    if (charging >= 0) out += ",\"charging\":" + decimal(charging);
    // Volume 0.5 adds ,"vol":0.50; a negative value leaves the key out entirely.
    if (volume >= 0) out += ",\"vol\":" + twoDecimals(volume);
    if (live && talkPlaying) out += ",\"talk_play\":1";
    // talk_proto can only appear together with talk_play.
    if (live && talkPlaying && !talkProto.empty()) out += ",\"talk_proto\":" + quoted(talkProto);
    if (live && talkWhep) out += ",\"talk_whep\":1";
    if (live && background) out += ",\"bg\":1";
    return out + "}";
}

std::string MqttStatePayload::willText() { return std::string("{\"online\":0,\"app\":\"") + kAppName + "\"}"; }

std::optional<MqttInfoCommand> MqttInfoCommand::parse(std::string_view payload) {
    auto object = jsonObject(payload);
    if (!object) return std::nullopt;
    auto data = object->find("data");
    if (data == object->end() || !data->is_array()) return std::nullopt;
    // serverTs keeps the JSON number as sent, integer or floating.
    return MqttInfoCommand{*data, numberOrZero(*object, "server_ts")};
}

std::optional<MqttTalkCommand> MqttTalkCommand::parse(std::string_view payload) {
    auto object = jsonObject(payload);
    if (!object) return std::nullopt;
    auto proto = object->find("proto");
    return MqttTalkCommand{numberOrZero(*object, "talk"), numberOrZero(*object, "server_ts"),
                           proto != object->end() && proto->is_string() ? proto->get<std::string>() : ""};
}
