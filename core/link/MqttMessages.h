#pragma once
// What travels on a camera's three topics: the camera's own state (MqttStatePayload, retained,
// with a last will of online 0) and the two commands that the service publishes, the camera's
// updated record (MqttInfoCommand) and talk-back start and stop (MqttTalkCommand). The state is
// written by hand in a fixed field order without spaces, as monitors and the service expect.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace MqttTopic {
std::string state(const std::string& code);  // "cam/<code>/state"
std::string info(const std::string& code);   // "cam/<code>/cmd/info"
std::string talk(const std::string& code);   // "cam/<code>/cmd/talk"

bool isState(std::string_view topic);
bool isInfo(std::string_view topic);
bool isTalk(std::string_view topic);
}  // namespace MqttTopic

struct MqttStatePayload {
    int online = 1;
    std::string version;
    int64_t battery = -1;   // percent; negative: not known, left out
    int64_t charging = -1;  // 1 or 0; negative: not known, left out
    double volume = -1;     // 0 to 1; negative: left out
    bool talkPlaying = false;
    std::string talkProto;  // sent only while talk-back plays
    bool talkWhep = false;  // the camera can play talk-back over WHEP
    bool background = false;

    std::string text() const;
    // The will: {"online":0,"app":"zorvik"}.
    static std::string willText();
};

struct MqttInfoCommand {
    nlohmann::json data;           // array of camera records
    nlohmann::json serverTs = 0;   // ms since the epoch; 0 when the message has no number

    // None unless the payload is a JSON object whose "data" is an array.
    static std::optional<MqttInfoCommand> parse(std::string_view payload);
};

struct MqttTalkCommand {
    nlohmann::json talk = 0;      // non-zero starts talk-back
    nlohmann::json serverTs = 0;
    std::string proto;            // "whip" or "rtmp"; empty when the message has no text

    // None unless the payload is a JSON object.
    static std::optional<MqttTalkCommand> parse(std::string_view payload);
};
