/*
 * Checks the MQTT encoder byte for byte, and the incremental frame parser and PUBLISH decoder.
 * MqttPacket builds CONNECT, SUBSCRIBE, PINGREQ and PUBLISH packets and remaining-length fields;
 * MqttFrameParser takes appended bytes and hands out whole frames through next, which reports
 * NeedMore or Malformed otherwise; MqttPublish::from reads topic, payload and retain flag from a
 * frame. bytes builds binary strings from ints, and mqttString prefixes a two-byte length.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/link/MqttPackets.h"

namespace {

using namespace std::string_literals;

// A 40-character password.
const std::string kPassword = "0123456789abcdef0123456789abcdef01234567";

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The high length byte is always 0, so this builds the right prefix only for texts under 256
// bytes.
std::string mqttString(const std::string& text) { return bytes({0, static_cast<int>(text.size())}) + text; }

// Appends the input, then takes frames until next stops returning Frame; an unfinished packet
// stays buffered in the parser for the next call.
std::vector<MqttFrame> parseAll(MqttFrameParser& parser, const std::string& input) {
    parser.append(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    std::vector<MqttFrame> frames;
    MqttFrame frame;
    while (parser.next(frame) == MqttFrameParser::Result::Frame) frames.push_back(frame);
    return frames;
}

MqttFrameParser::Result parseOne(const std::string& input) {
    MqttFrameParser parser;
    parser.append(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    MqttFrame frame;
    return parser.next(frame);
}

TEST(MqttPacketsTest, MonitorConnectBytes) {
    auto packet = MqttPacket::connect({.clientId = "AB12CD34-m-42", .userName = "AB12CD34", .password = kPassword});
    // Remaining length 77 = 10 (protocol name, level 4, flags, keep-alive) + 15 client id + 10
    // user name + 42 password. Flags 0xC2 are user name, password and clean session; 0x001E is a
    // 30 s keep-alive.
    auto expected = bytes({0x10, 77}) + mqttString("MQTT") + bytes({0x04, 0xC2, 0x00, 0x1E}) +
                    mqttString("AB12CD34-m-42") + mqttString("AB12CD34") + mqttString(kPassword);
    EXPECT_EQ(packet, expected);
}

TEST(MqttPacketsTest, CameraConnectBytesCarryTheRetainedWill) {
    const std::string will = R"({"online":0,"app":"zorvik"})";
    auto packet = MqttPacket::connect({.clientId = "AB12CD34-c-42",
                                       .userName = "AB12CD34",
                                       .password = kPassword,
                                       .will = MqttWill{"cam/AB12CD34/state", will}});
    // Flags 0xE6 add will flag and will retain with will QoS 0. Length 126 = 10 + 15 + 20 will
    // topic + 29 will message + 10 + 42.
    auto expected = bytes({0x10, 126}) + mqttString("MQTT") + bytes({0x04, 0xE6, 0x00, 0x1E}) +
                    mqttString("AB12CD34-c-42") + mqttString("cam/AB12CD34/state") + mqttString(will) +
                    mqttString("AB12CD34") + mqttString(kPassword);
    EXPECT_EQ(packet, expected);
}

TEST(MqttPacketsTest, CameraConnectLengthTakesTwoBytesFromFourDigitClientNumbers) {
    auto connect = [](const std::string& number) {
        return MqttPacket::connect({.clientId = "AB12CD34-c-" + number,
                                    .userName = "AB12CD34",
                                    .password = kPassword,
                                    .will = MqttWill{"cam/AB12CD34/state", R"({"online":0,"app":"zorvik"})"}});
    };
    // "999" makes 127, still one byte (the 0x00 after it starts the protocol name); "1000" makes
    // 128 = 0x80 0x01; "999999" makes 130 = 0x82 0x01.
    EXPECT_EQ(connect("999").substr(0, 3), bytes({0x10, 0x7F, 0x00}));
    EXPECT_EQ(connect("1000").substr(0, 4), bytes({0x10, 0x80, 0x01, 0x00}));
    EXPECT_EQ(connect("999999").substr(0, 3), bytes({0x10, 0x82, 0x01}));
}

// Seven bits per byte, lowest group first, top bit set when another byte follows; 268435455 is the
// largest four bytes can hold.
TEST(MqttPacketsTest, RemainingLengthAtEveryByteBoundary) {
    struct Case {
        size_t length;
        std::string encoded;
    } cases[] = {
        {0, bytes({0x00})},
        {127, bytes({0x7F})},
        {128, bytes({0x80, 0x01})},
        {16383, bytes({0xFF, 0x7F})},
        {16384, bytes({0x80, 0x80, 0x01})},
        {2097151, bytes({0xFF, 0xFF, 0x7F})},
        {2097152, bytes({0x80, 0x80, 0x80, 0x01})},
        {268435455, bytes({0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(MqttPacket::remainingLength(c.length), c.encoded);
    }
}

TEST(MqttPacketsTest, ParserReadsBodiesAroundTheLengthBoundaries) {
    // 0xD0 is a PINGRESP header; bodies of each size, up to the parser's limit, must come out
    // whole and leave nothing buffered.
    for (size_t length : {size_t{0}, size_t{127}, size_t{128}, size_t{16383}, size_t{16384},
                          MqttFrameParser::kMaxRemainingLength}) {
        SCOPED_TRACE(length);
        std::string body(length, 'x');
        MqttFrameParser parser;
        auto frames = parseAll(parser, "\xD0"s + MqttPacket::remainingLength(length) + body);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].type(), MqttPacket::PingResp);
        EXPECT_EQ(frames[0].body.size(), length);
        EXPECT_EQ(parser.bufferedBytes(), 0u);
    }
}

TEST(MqttPacketsTest, SubscribeAndPingBytes) {
    // 0x82 is SUBSCRIBE with its required flag bits; 26 = 2 packet id + 23 topic + 1 requested QoS
    // 0.
    EXPECT_EQ(MqttPacket::subscribe(1, "cam/AB12CD34/cmd/info"),
              bytes({0x82, 26, 0x00, 0x01}) + mqttString("cam/AB12CD34/cmd/info") + bytes({0x00}));
    EXPECT_EQ(MqttPacket::pingRequest(), bytes({0xC0, 0x00}));
}

TEST(MqttPacketsTest, PublishIsRetainedQosZeroWithoutPacketId) {
    auto packet = MqttPacket::publish("cam/AB12CD34/state", R"({"online":1})");
    // 0x31 is PUBLISH with retain and QoS 0, so no packet id; 32 = 20 topic + 12 payload.
    EXPECT_EQ(packet, bytes({0x31, 32}) + mqttString("cam/AB12CD34/state") + R"({"online":1})");
}

TEST(MqttPacketsTest, InboundPublishKeepsTopicPayloadAndRetainFlag) {
    MqttFrameParser parser;
    auto live = MqttPacket::publish("cam/X/cmd/info", "{}");
    // Clearing the retain bit makes the same packet a live one.
    live[0] = 0x30;
    auto frames = parseAll(parser, MqttPacket::publish("cam/X/state", "{\"a\":1}") + live +
                                       bytes({0x30, 0x03, 0x00, 0x05, 'x'}));
    ASSERT_EQ(frames.size(), 3u);
    auto retained = MqttPublish::from(frames[0]);
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->topic, "cam/X/state");
    EXPECT_EQ(retained->payload, "{\"a\":1}");
    EXPECT_TRUE(retained->retained);
    auto fresh = MqttPublish::from(frames[1]);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->retained);
    EXPECT_FALSE(MqttPublish::from(frames[2]));  // topic longer than the body
}

// A QoS 1 or 2 PUBLISH carries a packet id after its topic; it is no part of the payload.
TEST(MqttPacketsTest, InboundPublishOfEveryQosReadsThePayloadAfterThePacketId) {
    struct Case {
        const char* name;
        std::string packet;
        std::optional<std::string> payload;  // none: dropped
    };
    const std::string topic = mqttString("cam/X/state");
    // The topic takes 13 bytes. 0x32 is QoS 1 and 0x35 QoS 2 with retain, each with a 2-byte
    // packet id before the payload; 0x36 sets both QoS bits, which is no valid QoS and is dropped,
    // as is a body cut inside the packet id.
    const Case cases[] = {
        {"QoS 0", bytes({0x30, 15}) + topic + "{}", "{}"},
        {"QoS 1", bytes({0x32, 17}) + topic + bytes({0x12, 0x34}) + "{}", "{}"},
        {"QoS 2, retained", bytes({0x35, 17}) + topic + bytes({0x00, 0x01}) + "{}", "{}"},
        {"QoS 1 without payload", bytes({0x32, 15}) + topic + bytes({0x00, 0x07}), ""},
        {"QoS 1 cut inside the packet id", bytes({0x32, 14}) + topic + bytes({0x00}), std::nullopt},
        {"QoS 3", bytes({0x36, 17}) + topic + bytes({0x00, 0x01}) + "{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MqttFrameParser parser;
        auto frames = parseAll(parser, c.packet);
        ASSERT_EQ(frames.size(), 1u);
        auto message = MqttPublish::from(frames[0]);
        ASSERT_EQ(message.has_value(), c.payload.has_value());
        if (!message) continue;
        EXPECT_EQ(message->topic, "cam/X/state");
        EXPECT_EQ(message->payload, *c.payload);
    }
}

TEST(MqttPacketsTest, TwoPacketsSplitAtEveryPositionComeOutWholeAndInOrder) {
    // A CONNACK with return code 0, then a PUBLISH whose 223-byte body needs two length bytes.
    auto first = bytes({0x20, 0x02, 0x00, 0x00});
    auto second = MqttPacket::publish("cam/AB12CD34/cmd/info", std::string(200, 'p'));  // two length bytes
    auto stream = first + second;
    // Every split from 0 to the full length, so each header, length and body boundary gets cut
    // once.
    for (size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        MqttFrameParser parser;
        auto frames = parseAll(parser, stream.substr(0, split));
        auto rest = parseAll(parser, stream.substr(split));
        frames.insert(frames.end(), rest.begin(), rest.end());
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].type(), MqttPacket::ConnAck);
        EXPECT_EQ(mqttConnAckCode(frames[0]), 0);
        EXPECT_EQ(frames[1].type(), MqttPacket::Publish);
        EXPECT_EQ(MqttPublish::from(frames[1])->payload, std::string(200, 'p'));
        EXPECT_EQ(parser.bufferedBytes(), 0u);
    }
}

TEST(MqttPacketsTest, MalformedAndOversizedLengthsAreRefusedBeforeTheBodyArrives) {
    // Three continuation bytes could still be followed by a last one, so the parser waits.
    EXPECT_EQ(parseOne(bytes({0x30, 0xFF, 0xFF, 0xFF})), MqttFrameParser::Result::NeedMore);
    // A fourth byte with the continuation bit would need a fifth length byte, which is never
    // valid.
    EXPECT_EQ(parseOne(bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF})), MqttFrameParser::Result::Malformed);
    EXPECT_EQ(parseOne(bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})), MqttFrameParser::Result::Malformed);
    // 256 MiB declared: refused at once instead of buffered.
    EXPECT_EQ(parseOne(bytes({0x30, 0xFF, 0xFF, 0xFF, 0x7F})), MqttFrameParser::Result::Malformed);
    // One past the limit is refused from the length alone; exactly the limit is accepted and waits
    // for its body.
    EXPECT_EQ(parseOne("\x30"s + MqttPacket::remainingLength(MqttFrameParser::kMaxRemainingLength + 1)),
              MqttFrameParser::Result::Malformed);
    EXPECT_EQ(parseOne("\x30"s + MqttPacket::remainingLength(MqttFrameParser::kMaxRemainingLength)),
              MqttFrameParser::Result::NeedMore);
}

}  // namespace
