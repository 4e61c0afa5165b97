/*
 * Encodes outgoing MQTT 3.1.1 packets as byte strings and decodes incoming ones. Each outgoing
 * packet is a header byte, the variable-length remaining length, then a body of big-endian 16-bit
 * fields and length-prefixed strings. Incoming bytes are appended to MqttFrameParser, whose next()
 * cuts whole frames off the front of its buffer by advancing start_ and compacting now and then. A
 * frame's type decides whether MqttPublish::from or mqttConnAckCode reads its body.
 */
#include "core/link/MqttPackets.h"

namespace {

// CONNECT flag bits; both will QoS bits (0x08, 0x10) stay clear, so the will is QoS 0.
constexpr uint8_t kUserNameFlag = 0x80;
constexpr uint8_t kPasswordFlag = 0x40;
constexpr uint8_t kWillRetainFlag = 0x20;
constexpr uint8_t kWillFlag = 0x04;
constexpr uint8_t kCleanSessionFlag = 0x02;
constexpr uint8_t kProtocolLevel = 4;
constexpr uint8_t kRetainFlag = 0x01;
// The QoS sits in bits 1 and 2 of a PUBLISH header byte.
constexpr uint8_t kQosMask = 0x06;
constexpr size_t kPacketIdBytes = 2;
// Four 7-bit groups give at most 268,435,455 bytes.
constexpr size_t kMaxLengthBytes = 4;

// High byte first, as MQTT requires.
void appendUint16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

void appendString(std::string& out, std::string_view text) {
    appendUint16(out, static_cast<uint16_t>(text.size()));
    out.append(text);
}

std::string packet(uint8_t header, const std::string& body) {
    std::string out(1, static_cast<char>(header));
    out += MqttPacket::remainingLength(body.size());
    out += body;
    return out;
}

}  // namespace

namespace MqttPacket {

// Example 321: 321 % 128 = 65 and 321 / 128 = 2, giving 0xC1 then 0x02. The do-while makes zero
// one 0x00 byte.
std::string remainingLength(size_t length) {
    std::string out;
    do {
        uint8_t digit = length % 128;
        length /= 128;
        if (length > 0) digit |= 0x80;
        out.push_back(static_cast<char>(digit));
    } while (length > 0);
    return out;
}

std::string connect(const MqttConnectOptions& options) {
    // User name and password are always sent. The clean session means the broker keeps no
    // subscriptions between connections.
    uint8_t flags = kUserNameFlag | kPasswordFlag | kCleanSessionFlag;
    if (options.will) flags |= kWillFlag | kWillRetainFlag;
    std::string body;
    // The "MQTT" name and level 4 select protocol 3.1.1.
    appendString(body, "MQTT");
    body.push_back(static_cast<char>(kProtocolLevel));
    body.push_back(static_cast<char>(flags));
    appendUint16(body, options.keepAliveSeconds);
    appendString(body, options.clientId);
    if (options.will) {
        appendString(body, options.will->topic);
        appendString(body, options.will->message);
    }
    // Payload order must follow the flags: client id, will topic, will message, user name,
    // password.
    appendString(body, options.userName);
    appendString(body, options.password);
    return packet(Connect << 4, body);
}

std::string subscribe(uint16_t packetId, std::string_view topicFilter) {
    std::string body;
    appendUint16(body, packetId);
    appendString(body, topicFilter);
    body.push_back(0);  // QoS 0
    // SUBSCRIBE's header must carry the flags 0010.
    return packet(Subscribe << 4 | 0x02, body);
}

std::string publish(std::string_view topic, std::string_view payload) {
    std::string body;
    appendString(body, topic);
    body.append(payload);
    // QoS 0, so no packet id follows the topic. The retain bit is set on every publish.
    return packet(Publish << 4 | kRetainFlag, body);
}

// Always the two bytes 0xC0 0x00.
std::string pingRequest() { return std::string{static_cast<char>(PingReq << 4), 0}; }

}  // namespace MqttPacket

std::optional<MqttPublish> MqttPublish::from(const MqttFrame& frame) {
    const auto& body = frame.body;
    if (body.size() < 2) return std::nullopt;
    // Big-endian topic length from the first two body bytes.
    size_t topicLength = static_cast<uint8_t>(body[0]) << 8 | static_cast<uint8_t>(body[1]);
    // The client subscribes at QoS 0, but a broker may still send QoS 1 or 2: a packet id then
    // sits between the topic and the payload. Nothing is acknowledged.
    const uint8_t qos = (frame.header & kQosMask) >> 1;
    // Both QoS bits set is not a valid level.
    if (qos == 3) return std::nullopt;
    // Example: topic length 10 at QoS 1 puts the payload at 2 + 10 + 2 = 14.
    const size_t payloadStart = 2 + topicLength + (qos > 0 ? kPacketIdBytes : 0);
    if (body.size() < payloadStart) return std::nullopt;
    return MqttPublish{body.substr(2, topicLength), body.substr(payloadStart), (frame.header & kRetainFlag) != 0};
}

std::optional<uint8_t> mqttConnAckCode(const MqttFrame& frame) {
    if (frame.body.size() < 2) return std::nullopt;
    // Byte 0 holds the session-present flag; byte 1 holds the return code.
    return static_cast<uint8_t>(frame.body[1]);
}

void MqttFrameParser::append(const uint8_t* data, size_t length) {
    buffer_.append(reinterpret_cast<const char*>(data), length);
}

MqttFrameParser::Result MqttFrameParser::next(MqttFrame& frame) {
    size_t available = bufferedBytes();
    // A frame needs at least its header byte and one length byte.
    if (available < 2) return Result::NeedMore;
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer_.data() + start_);
    size_t remaining = 0;
    size_t lengthBytes = 0;
    for (;;) {
        if (lengthBytes == kMaxLengthBytes) return Result::Malformed;
        // The next length byte is at index 1 + lengthBytes, so it must be buffered before it is
        // read.
        if (1 + lengthBytes >= available) return Result::NeedMore;
        uint8_t digit = bytes[1 + lengthBytes];
        // Example: length bytes 0xC1 0x02 give 65 + (2 << 7) = 321.
        remaining |= static_cast<size_t>(digit & 0x7F) << (7 * lengthBytes);
        ++lengthBytes;
        if (!(digit & 0x80)) break;
    }
    // Checked before waiting for the body, so an oversized declaration fails at once instead of
    // buffering.
    if (remaining > kMaxRemainingLength) return Result::Malformed;
    size_t headerLength = 1 + lengthBytes;
    if (available < headerLength + remaining) return Result::NeedMore;
    frame.header = bytes[0];
    // Copies the body out; the consumed bytes stay in buffer_ until compact drops them.
    frame.body.assign(buffer_, start_ + headerLength, remaining);
    start_ += headerLength + remaining;
    compact();
    return Result::Frame;
}

void MqttFrameParser::clear() {
    buffer_.clear();
    start_ = 0;
}

// Consumed bytes are dropped once they make up most of the buffer, so cutting many small frames
// from one read stays linear.
void MqttFrameParser::compact() {
    if (start_ == buffer_.size()) {
        clear();
    } else if (start_ > 4096 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}
