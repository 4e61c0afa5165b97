#pragma once
// The MQTT 3.1.1 packets this client speaks, as bytes: CONNECT (with an optional retained will),
// SUBSCRIBE (one filter), PUBLISH (QoS 0, always retained) and PINGREQ out; frames cut from a
// byte stream and PUBLISH decoded on the way in (of any QoS). Nothing is acknowledged or resent.
// The frame parser refuses a packet that declares more than kMaxRemainingLength bytes, so a
// broken or hostile peer cannot make the client buffer hundreds of megabytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MqttWill {
    std::string topic;
    std::string message;  // published retained, QoS 0
};

struct MqttConnectOptions {
    std::string clientId;
    std::string userName;
    std::string password;
    std::optional<MqttWill> will;
    uint16_t keepAliveSeconds = 30;
};

namespace MqttPacket {
enum Type : uint8_t { Connect = 1, ConnAck = 2, Publish = 3, Subscribe = 8, PingReq = 12, PingResp = 13 };

// 7-bit groups, lowest first; bit 7 marks that another byte follows.
std::string remainingLength(size_t length);
std::string connect(const MqttConnectOptions& options);
std::string subscribe(uint16_t packetId, std::string_view topicFilter);
std::string publish(std::string_view topic, std::string_view payload);
std::string pingRequest();
}  // namespace MqttPacket

struct MqttFrame {
    uint8_t header = 0;  // type in the high nibble, flags in the low one
    std::string body;

    uint8_t type() const { return header >> 4; }
};

struct MqttPublish {
    std::string topic;
    std::string payload;
    bool retained = false;

    // None when the body is too short for its topic (and packet id), or the QoS is not 0, 1 or 2.
    static std::optional<MqttPublish> from(const MqttFrame& frame);
};

// CONNACK's return code; none when the body is too short to hold one.
std::optional<uint8_t> mqttConnAckCode(const MqttFrame& frame);

class MqttFrameParser {
public:
    static constexpr size_t kMaxRemainingLength = 1 << 20;
    enum class Result { Frame, NeedMore, Malformed };

    void append(const uint8_t* data, size_t length);
    // Cuts the next whole frame from the front. NeedMore leaves the bytes in place; after
    // Malformed the stream cannot be resynchronised and the connection must go.
    Result next(MqttFrame& frame);
    void clear();
    size_t bufferedBytes() const { return buffer_.size() - start_; }

private:
    void compact();

    std::string buffer_;
    size_t start_ = 0;
};
