/*
 * Tests for the MQTT link client QZMqttSync, driven through fake byte streams, a fake HTTP
 * transport and a manual clock, so every connect, retry, timeout and debounce can be checked to
 * the exact second. Each test starts the client as a camera or a monitor and feeds broker bytes
 * into the stream the client opened. It then checks three outputs: the packets the client wrote,
 * the notifications it posted, and the diagnostics it journaled or reported over HTTP. The free
 * helpers build inbound packets and parse the client's written bytes back into MQTT frames. The
 * last test checks MqttStatePayload's text rules on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/link/LinkHooks.h"
#include "core/link/LinkNotifications.h"
#include "core/link/MqttMessages.h"
#include "core/link/MqttPackets.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/Device.h"
#include "tests/core/link/FakeByteStream.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/WithoutWebRtcStack.h"

using nlohmann::json;
using namespace std::string_literals;

namespace {

const std::string kCode = "AB12CD34";
const std::string kBrokerPassword = "89051dc4c0348ec5de43c52ae58ca072191c3f39";  // SHA-1 of code + test salt
// The will payload the broker publishes for a camera that drops off. It differs from the offline
// state the client publishes itself, which also carries "ver".
const std::string kWill = R"({"online":0,"app":"zorvik"})";

// A CONNACK: packet type 2 with a remaining length of 2, session-present 0, then the return code.
// 0 accepts the login, and the tests use 5 for a refused one.
std::string connack(int code) { return std::string{0x20, 0x02, 0x00, static_cast<char>(code)}; }

// MqttPacket::publish gives a packet whose first byte marks it retained. For a live message that
// byte is replaced with 0x30, a QoS 0 PUBLISH with the retain bit clear.
std::string inboundPublish(const std::string& topic, const std::string& payload, bool retained) {
    auto packet = MqttPacket::publish(topic, payload);
    if (!retained) packet[0] = 0x30;
    return packet;
}

// Parses a whole written buffer into frames. Parsing stops at the first result that is not a
// complete frame, so trailing partial bytes are dropped.
std::vector<MqttFrame> framesOf(const std::string& bytes) {
    MqttFrameParser parser;
    parser.append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::vector<MqttFrame> frames;
    MqttFrame frame;
    while (parser.next(frame) == MqttFrameParser::Result::Frame) frames.push_back(frame);
    return frames;
}

// The state payloads among the written packets.
std::vector<std::string> statesIn(const std::string& bytes) {
    std::vector<std::string> states;
    for (const auto& frame : framesOf(bytes)) {
        auto message = MqttPublish::from(frame);
        // Both checks are needed: from() may return nothing for a frame it cannot read, and
        // subscriptions and pings are skipped by the type test.
        if (frame.type() == MqttPacket::Publish && message && MqttTopic::isState(message->topic)) {
            states.push_back(message->payload);
        }
    }
    return states;
}

// Client id of a CONNECT: after the fixed header and the ten bytes of the variable header.
std::string clientIdOf(const std::string& connect) {
    // Returns an empty id when nothing parses yet, for example before the stream has space to
    // write.
    auto frames = framesOf(connect);
    if (frames.empty()) return "";
    const auto& body = frames[0].body;
    // In an MQTT 3.1.1 CONNECT the variable header is protocol name length, "MQTT", level, flags
    // and keep-alive, 10 bytes in all. The client id's big-endian length follows, so bytes 0x00
    // 0x0F give 15.
    size_t length = static_cast<uint8_t>(body[10]) << 8 | static_cast<uint8_t>(body[11]);
    return body.substr(12, length);
}

// "<code>-<c|m>-" and a decimal number below 1000000, written without leading zeros.
bool isClientId(const std::string& id, const std::string& prefix) {
    if (!id.starts_with(prefix)) return false;
    auto number = id.substr(prefix.size());
    bool digitsOnly = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    // "AB12CD34-c-42" and "AB12CD34-c-0" pass. "AB12CD34-c-042" fails on the leading zero, and
    // "AB12CD34-c-1000000" fails on its seven digits.
    return digitsOnly && number.size() <= 6 && (number == "0" || number[0] != '0');
}

// Stands in for the device's output volume. Tests set level directly or call change() to also fire
// the client's observer.
class FakeVolume : public OutputVolumeSource {
public:
    double level = 0.5;
    std::function<void()> onChange;

    double outputVolume() const override { return level; }
    std::shared_ptr<void> observeOutputVolume(std::function<void()> callback) override {
        onChange = std::move(callback);
        // The token owns no object, but its deleter still runs when the last copy is released and
        // clears onChange. That lets a test see that the client let go of its observation.
        return std::shared_ptr<void>(nullptr, [this](void*) { onChange = nullptr; });
    }
    void change(double value) {
        level = value;
        if (onChange) onChange();
    }
};

// Every test gets a fresh client, fresh fake streams and a clean data directory. Notifications the
// client posts under the three link names are collected in posted.
class QZMqttSyncTest : public ManualClockTest {
protected:
    void SetUp() override {
        // The salt feeds the broker password, so kBrokerPassword matches only with this value. The
        // version set next is what every state payload shows as "ver".
        base::Config::shared().set(base::ConfigKey::kMqttPasswordSalt, "zv_mqtt_test1");
        sys::Device::current().setShortVersion("3.2.0");
        dataRoot = fresh_phone::install("mqtt-sync-test");
        base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        // Diagnostics reports go over the default transport, so they land in the fake http, which
        // reports() reads.
        net::Transport::setDefault(http);
        // Installed before the client is created, so a camera session can observe the FakeVolume.
        LinkHooks::install({.outputVolume = volume});
        client = QZMqttSync::create(streams.factory());
        // Observing only notifications whose object is this client keeps other senders out of
        // posted.
        for (const char* name : {LinkNotification::kMqttInfo, LinkNotification::kMqttTalk, LinkNotification::kMqttState}) {
            base::NotificationCenter::defaultCenter().addObserver(
                this, name, client.get(), nullptr, [this](const base::Notification& n) { posted.push_back(n); });
        }
    }

    // Observers are removed before the client is destroyed, so nothing it posts while stopping
    // reaches a half-torn-down fixture. The data directory goes last, after the clock base class
    // has finished.
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        client.reset();
        ManualClockTest::TearDown();
        std::filesystem::remove_all(dataRoot);
    }

    // Starts, opens and accepts; returns the stream with the written bytes taken.
    FakeByteStream& connected(bool camera, const std::string& code = kCode) {
        // The client writes CONNECT once the open completes. The accepting CONNACK then makes it
        // subscribe, and a camera also publishes its state.
        client->startWithCode(code, camera);
        auto& stream = streams.last();
        stream.completeOpen();
        stream.deliver(connack(0));
        // Drops CONNECT, the subscriptions and any first state, so a test sees only what its own
        // steps write.
        stream.takeWritten();
        return stream;
    }

    // server_ts is in milliseconds, the unit nowMillis() gives, so the latency tests can place a
    // command a given number of milliseconds in the past or future.
    void deliverInfo(FakeByteStream& stream, double serverTs, bool retained = false) {
        json info = {{"data", json::array({{{"code", kCode}}})}, {"server_ts", serverTs}};
        stream.deliver(inboundPublish(MqttTopic::info(kCode), info.dump(), retained));
    }

    double nowMillis() const { return base::Clock::wallTime() * 1000; }

    FakeStreams streams;
    std::shared_ptr<FakeVolume> volume = std::make_shared<FakeVolume>();
    WithoutWebRtcStack noWebRtcStack;  // a camera's state says "talk_whep" only with the stack
    std::shared_ptr<QZMqttSync> client;
    // The diagnostics the client wrote: the journal's events, and the reports sent to the service
    // as (kind, payload) since the last forgetReports().
    std::vector<std::string> journal() const {
        // Drained first, so events still queued in memory reach the journal file before it is
        // read.
        QZDiagnostics::shared()->drain();
        return journalEventsIn(QZDiagnostics::journalPath());
    }
    std::vector<std::pair<std::string, std::string>> reports() const {
        std::vector<std::pair<std::string, std::string>> sent;
        // Each request to the metrics endpoint may carry several diagnostics. They are flattened
        // in request order.
        for (const auto& request : http->requestsTo("metrics_report.php")) {
            const auto report = json::parse(request.body);
            for (const auto& entry : report.at("diagnostics")) {
                sent.emplace_back(entry.at("kind").get<std::string>(), entry.at("payload").get<std::string>());
            }
        }
        return sent;
    }
    // Clearing the fake transport's requests also clears what reports() sees.
    void forgetReports() { http->clear(); }

    std::string dataRoot;
    std::shared_ptr<net::FakeTransport> http = net::FakeTransport::create();
    std::vector<base::Notification> posted;
};

// A camera's CONNECT must match byte for byte: the code as user name, the salted hash as password,
// and the offline will on its own state topic.
TEST_F(QZMqttSyncTest, CameraConnectCarriesCodeHashedPasswordAndRetainedWill) {
    client->startCameraWithCode(kCode);
    ASSERT_EQ(streams.made.size(), 1u);
    EXPECT_TRUE(streams.last().opened);
    // Opened but not yet writable, so nothing may be written until completeOpen gives the stream
    // space.
    EXPECT_EQ(streams.last().written, "");  // waits for space
    streams.last().completeOpen();
    auto written = streams.last().takeWritten();
    auto clientId = clientIdOf(written);
    EXPECT_TRUE(isClientId(clientId, "AB12CD34-c-")) << clientId;
    EXPECT_EQ(written, MqttPacket::connect({.clientId = clientId,
                                            .userName = kCode,
                                            .password = kBrokerPassword,
                                            .will = MqttWill{"cam/AB12CD34/state", kWill}}));
}

TEST_F(QZMqttSyncTest, MonitorConnectHasNoWill) {
    client->startMonitorWithCode(kCode);
    streams.last().completeOpen();
    auto written = streams.last().takeWritten();
    auto clientId = clientIdOf(written);
    EXPECT_TRUE(isClientId(clientId, "AB12CD34-m-")) << clientId;
    EXPECT_EQ(written, MqttPacket::connect({.clientId = clientId, .userName = kCode, .password = kBrokerPassword}));
}

// The order matters: info, then talk, then the online state with the default volume of 0.5 written
// as "0.50". One mqtt_connected report goes out on acceptance.
TEST_F(QZMqttSyncTest, AcceptedCameraSubscribesInfoThenTalkThenPublishesItsState) {
    client->startCameraWithCode(kCode);
    auto& stream = streams.last();
    stream.completeOpen();
    stream.takeWritten();
    stream.deliver(connack(0));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(stream.takeWritten(),
              MqttPacket::subscribe(1, "cam/AB12CD34/cmd/info") + MqttPacket::subscribe(1, "cam/AB12CD34/cmd/talk") +
                  MqttPacket::publish("cam/AB12CD34/state", R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":0.50})"));
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], std::pair("mqtt_connected"s, R"({"role":"camera","app":"zorvik"})"s));
}

TEST_F(QZMqttSyncTest, AcceptedMonitorSubscribesInfoThenState) {
    client->startMonitorWithCode(kCode);
    auto& stream = streams.last();
    stream.completeOpen();
    stream.takeWritten();
    stream.deliver(connack(0));
    EXPECT_EQ(stream.takeWritten(),
              MqttPacket::subscribe(1, "cam/AB12CD34/cmd/info") + MqttPacket::subscribe(1, "cam/AB12CD34/state"));
}

// Each refused attempt closes its stream and waits 5 s, then doubles the wait, capped at 60. The
// 61 s step always reaches the next attempt, so a new stream exists at the top of each turn.
TEST_F(QZMqttSyncTest, RefusedLoginRetriesAfter5_10_20_40_60_60SecondsWithTheSameClientId) {
    client->startCameraWithCode(kCode);
    const std::vector<double> expectedWaits = {5, 10, 20, 40, 60, 60};
    std::vector<double> refusedAt;
    std::string firstId;
    for (size_t attempt = 0; attempt < expectedWaits.size(); ++attempt) {
        ASSERT_EQ(streams.made.size(), attempt + 1);
        auto& stream = streams.last();
        stream.completeOpen();
        auto id = clientIdOf(stream.takeWritten());
        if (attempt == 0) firstId = id;
        EXPECT_EQ(id, firstId);  // a reconnect takes over the broker's old session
        refusedAt.push_back(base::Clock::now());
        stream.deliver(connack(5));
        EXPECT_TRUE(stream.closed);
        EXPECT_FALSE(client->isConnected());
        loop().advance(61);
    }
    for (size_t i = 0; i < expectedWaits.size(); ++i) {
        // madeAt[i + 1] is when the stream after refusal i was made. For i = 2 the gap is 20 s.
        EXPECT_DOUBLE_EQ(streams.madeAt[i + 1] - refusedAt[i], expectedWaits[i]) << "attempt " << i + 1;
    }
    // Refusals never had a live link, so no fallback report goes out.
    EXPECT_TRUE(reports().empty());
}

// Two refusals wait 5 and then 10 s. After an accepted link drops, the next wait is 5 again, not
// 20.
TEST_F(QZMqttSyncTest, AcceptedConnackResetsTheBackOff) {
    client->startMonitorWithCode(kCode);
    streams.last().completeOpen();
    streams.last().deliver(connack(5));
    loop().advance(5);
    streams.last().completeOpen();
    streams.last().deliver(connack(5));
    loop().advance(10);
    streams.last().completeOpen();
    streams.last().deliver(connack(0));
    double droppedAt = base::Clock::now();
    streams.last().end();
    loop().advance(10);
    ASSERT_EQ(streams.made.size(), 4u);
    EXPECT_DOUBLE_EQ(streams.madeAt[3] - droppedAt, 5);
}

// A broker that takes the TCP and TLS handshakes and never answers CONNECT held the link for ever.
TEST_F(QZMqttSyncTest, UnansweredConnectIsGivenUpAfter10SecondsAndRetriedWithTheBackOff) {
    client->startCameraWithCode(kCode);
    std::vector<double> gaveUpAt;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto& stream = streams.last();
        stream.completeOpen();
        const double sentAt = base::Clock::now();
        ASSERT_FALSE(framesOf(stream.takeWritten()).empty());
        loop().advance(9.9);
        EXPECT_FALSE(stream.closed);
        loop().advance(0.1);
        EXPECT_TRUE(stream.closed) << "attempt " << attempt + 1;
        gaveUpAt.push_back(sentAt + 10);
        // Long enough for the next attempt to start. After three turns a fourth stream is open and
        // waiting for a CONNACK.
        loop().advance(60);
    }
    ASSERT_GE(streams.made.size(), 3u);
    EXPECT_DOUBLE_EQ(streams.madeAt[1] - gaveUpAt[0], 5);
    EXPECT_DOUBLE_EQ(streams.madeAt[2] - gaveUpAt[1], 10);
    EXPECT_TRUE(reports().empty());  // no link was ever up
    // An answer in time holds the link past the deadline.
    streams.last().completeOpen();
    streams.last().deliver(connack(0));
    loop().advance(30);
    EXPECT_TRUE(client->isConnected());
    EXPECT_FALSE(streams.last().closed);
}

// A safety change: before the broker accepts the connection, nothing on it is the broker's word.
TEST_F(QZMqttSyncTest, PublishBeforeConnackIsIgnored) {
    client->startMonitorWithCode(kCode);
    auto& stream = streams.last();
    stream.completeOpen();
    stream.deliver(inboundPublish("cam/AB12CD34/state", R"({"online":1})", true));
    EXPECT_TRUE(posted.empty());
    // The CONNACK and the publish arrive in one read. The publish behind the CONNACK in the same
    // bytes does count.
    stream.deliver(connack(0) + inboundPublish("cam/AB12CD34/state", R"({"online":1})", true));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo, (json{{"state", {{"online", 1}}}}));
}

// Restarting with the same code and role leaves the running link alone. A new code first writes
// the old code's offline state, then closes the old stream and opens a new one.
TEST_F(QZMqttSyncTest, SameCodeAndRoleIsANoOpWhileAnotherCodeFirstSaysTheOldOneIsOffline) {
    auto& first = connected(true);
    client->startCameraWithCode(kCode);
    EXPECT_EQ(streams.made.size(), 1u);
    EXPECT_FALSE(first.closed);

    client->startCameraWithCode("ZX98YW76");
    // This offline state carries "ver", so it is the client's own publish and not the broker's
    // will.
    EXPECT_EQ(first.takeWritten(),
              MqttPacket::publish("cam/AB12CD34/state", R"({"online":0,"app":"zorvik","ver":"3.2.0"})"));
    EXPECT_TRUE(first.closed);
    ASSERT_EQ(streams.made.size(), 2u);
    streams.last().completeOpen();
    EXPECT_TRUE(clientIdOf(streams.last().takeWritten()).starts_with("ZX98YW76-c-"));

    client->startMonitorWithCode("ZX98YW76");  // another role restarts too
    EXPECT_EQ(streams.made.size(), 3u);
}

TEST_F(QZMqttSyncTest, EmptyCodeStartsNothing) {
    client->startCameraWithCode("");
    EXPECT_TRUE(streams.made.empty());
    EXPECT_FALSE(client->isRunning());
}

// Stopping a camera publishes its offline state before closing. A monitor writes nothing. Neither
// stop schedules a reconnect, even after 300 s.
TEST_F(QZMqttSyncTest, StopEndsTheSessionWithoutReconnecting) {
    auto& camera = connected(true);
    client->stop();
    EXPECT_EQ(statesIn(camera.takeWritten()), std::vector<std::string>{R"({"online":0,"app":"zorvik","ver":"3.2.0"})"});
    EXPECT_TRUE(camera.closed);
    EXPECT_FALSE(client->isConnected());

    auto& monitor = connected(false);
    client->stop();
    EXPECT_EQ(monitor.takeWritten(), "");
    loop().advance(300);
    EXPECT_EQ(streams.made.size(), 2u);
}

// Pings go out 20 s apart even though no PINGRESP ever comes back, and the link stays up.
TEST_F(QZMqttSyncTest, PingEvery20SecondsWithoutWaitingForAnswers) {
    auto& stream = connected(false);
    loop().advance(19.5);
    EXPECT_EQ(stream.takeWritten(), "");
    loop().advance(0.5);
    EXPECT_EQ(stream.takeWritten(), MqttPacket::pingRequest());
    loop().advance(20);
    EXPECT_EQ(stream.takeWritten(), MqttPacket::pingRequest());
}

// A malformed frame cuts a live link like a stream error does: the screens must hear of it to
// go back to full-rate polling.
TEST_F(QZMqttSyncTest, MalformedOrOversizedPacketsCloseReportAndReconnect) {
    const std::string inputs[] = {
        "\x30\xFF\xFF\xFF\xFF\x01"s,                                                      // fifth length byte
        "\x30"s + MqttPacket::remainingLength(MqttFrameParser::kMaxRemainingLength + 1),  // above the cap
    };
    for (const auto& input : inputs) {
        auto& stream = connected(false);
        // Drops the mqtt_connected report, so only the report caused by the bad frame is compared.
        forgetReports();
        size_t before = streams.made.size();
        stream.deliver(input);
        EXPECT_TRUE(stream.closed);
        EXPECT_FALSE(client->isConnected());
        EXPECT_EQ(reports(), (std::vector{std::pair("mqtt_fallback_poll"s, R"({"role":"monitor"})"s)}));
        loop().advance(5);
        EXPECT_EQ(streams.made.size(), before + 1);
        client->stop();
        // The fallback report is rate-limited. Without this wait, the second input's report would
        // be held back.
        loop().advance(600);  // past the report's allowance
    }
}

// Texts nested deep enough to overflow the stack when a value is copied into a notification:
// 900 KB of nested arrays on "cmd/info" killed the camera, the same retained on "state" the monitor.
TEST_F(QZMqttSyncTest, DeepOrHugePayloadsAreDroppedAndTheLinkStays) {
    auto deep = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string deepData = R"({"data":)" + deep(100000) + "}";
    const std::pair<std::string, std::string> messages[] = {
        {"cam/AB12CD34/cmd/info", deep(450000)},
        {"cam/AB12CD34/cmd/info", deepData},
        {"cam/AB12CD34/cmd/info", R"({"data":[)" + deep(64) + "]}"},
        {"cam/AB12CD34/state", deep(450000)},
        {"cam/AB12CD34/state", R"({"online":1,"x":)" + deep(100000) + "}"},
        {"cam/AB12CD34/cmd/talk", R"({"talk":1,"x":)" + deep(100000) + "}"},
        {"cam/AB12CD34/cmd/info", R"({"data":[],"pad":")" + std::string(300 * 1024, 'x') + R"("})"},
    };
    // Both roles post only the final state message, so what is posted does not depend on the
    // role's subscriptions.
    for (bool camera : {true, false}) {
        auto& stream = connected(camera);
        for (const auto& [topic, payload] : messages) stream.deliver(inboundPublish(topic, payload, true));
        stream.deliver(inboundPublish("cam/AB12CD34/state", R"({"online":1})", true));
        loop().runUntilIdle();  // big messages take several turns of the loop
        // Only the last message, the ordinary one, reaches the screens.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].userInfo, (json{{"state", {{"online", 1}}}}));
        EXPECT_TRUE(client->isConnected());
        posted.clear();
        client->stop();
    }
}

// A flood of payloads of 120,000 elements each, under both size limits, held the main thread for
// 0.6 s: a message of the camera topics has a few dozen elements, and past a few thousand it is
// dropped with one line.
TEST_F(QZMqttSyncTest, PayloadsOfMoreThan4096ElementsAreDroppedWithOneLine) {
    auto stateWith = [](size_t padding) {
        std::string list = "[0";
        for (size_t i = 1; i < padding; ++i) list += ",0";
        return R"({"online":1,"pad":)" + list + "]}";
    };
    auto& stream = connected(false);
    base::Log::startCapture();
    // Counted: the object, the comma between its members, the list and the commas in it: 4,096.
    stream.deliver(inboundPublish("cam/AB12CD34/state", stateWith(4094), true));
    stream.deliver(inboundPublish("cam/AB12CD34/state", stateWith(120000), true));
    loop().runUntilIdle();
    auto lines = base::Log::stopCapture();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo["state"]["pad"].size(), 4094u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "JSON refused: MQTT payload of more than 4096 elements"), 1)
        << testing::PrintToString(lines);
    EXPECT_TRUE(client->isConnected());
}

// The observer records, at each state notification, whether bytes still wait in the stream. That
// shows when frames are cut relative to reads.
TEST_F(QZMqttSyncTest, FramesAreCutAfterEachTurnsReadNotAfterTheSocketIsEmpty) {
    auto& stream = connected(false);
    std::vector<bool> moreWaiting;
    base::NotificationCenter::defaultCenter().addObserver(
        &moreWaiting, LinkNotification::kMqttState, client.get(), nullptr,
        [&](const base::Notification&) { moreWaiting.push_back(stream.hasBytesAvailable()); });
    // About 120 KB: more than one turn of the loop reads (64 KiB).
    std::string burst;
    for (int i = 0; i < 40; ++i) burst += inboundPublish("cam/AB12CD34/state", R"({"n":")" + std::string(3000, 'x') + R"("})", true);
    stream.deliver(burst);
    loop().runUntilIdle();
    base::NotificationCenter::defaultCenter().removeObserver(&moreWaiting);
    ASSERT_EQ(moreWaiting.size(), 40u);
    // The first messages came out while the rest of the burst still waited in the socket.
    EXPECT_TRUE(moreWaiting.front());
    EXPECT_FALSE(moreWaiting.back());
}

// One deliver posts some messages but not all 60,000. The rest arrive over later turns of the
// loop, and in order, since the last one seen carries n 999.
TEST_F(QZMqttSyncTest, AFloodIsReadAFewChunksPerTurnOfTheLoop) {
    auto& stream = connected(false);
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += inboundPublish("cam/AB12CD34/state", R"({"n":)" + std::to_string(i) + "}", false);
    std::string padded;
    for (int i = 0; i < 60; ++i) padded += flood;  // 60,000 messages, about 1.4 MB
    stream.deliver(padded);
    EXPECT_GT(posted.size(), 0u);
    EXPECT_LT(posted.size(), 60000u);
    loop().runUntilIdle();
    ASSERT_EQ(posted.size(), 60000u);
    EXPECT_EQ(posted.back().userInfo, (json{{"state", {{"n", 999}}}}));
    EXPECT_TRUE(client->isConnected());
}

// A link that takes no bytes must not let the queue grow without end: past its cap the link is
// dropped, reported like any other loss, and made again.
TEST_F(QZMqttSyncTest, AStalledOutputDropsTheLinkAndReconnects) {
    auto& stream = connected(true);
    forgetReports();
    stream.setSpace(false);
    size_t before = streams.made.size();
    for (int i = 0; i < 2000 && client->isConnected(); ++i) client->publishStateWithBattery(i % 100, false);
    EXPECT_FALSE(client->isConnected());
    EXPECT_TRUE(stream.closed);
    // Dropping a link that was live reports the fallback to polling, with the camera role.
    EXPECT_EQ(reports(), (std::vector{std::pair("mqtt_fallback_poll"s, R"({"role":"camera"})"s)}));
    loop().advance(5);
    ASSERT_EQ(streams.made.size(), before + 1);
    streams.last().completeOpen();
    streams.last().deliver(connack(0));
    EXPECT_TRUE(client->isConnected());
}

// Nine publishes give five notifications. Info posts gain the code, a retained flag and a
// server_ts of 0 when missing. Talk posts fall back to talk 0 and an empty proto for wrongly typed
// fields. The non-JSON state and the unknown topic give nothing.
TEST_F(QZMqttSyncTest, ReceivedMessagesBecomeNotifications) {
    auto& stream = connected(true);
    json record = {{"code", kCode}, {"night", 1}};
    stream.deliver(inboundPublish("cam/AB12CD34/cmd/info",
                                  json{{"data", json::array({record})}, {"server_ts", 1767225600000}}.dump(), true) +
                   inboundPublish("cam/AB12CD34/cmd/info", R"({"data":[]})", false) +
                   inboundPublish("cam/AB12CD34/cmd/info", R"({"data":{}})", false) +
                   inboundPublish("cam/AB12CD34/cmd/talk", R"({"talk":1,"proto":"whip","server_ts":5})", true) +
                   inboundPublish("cam/AB12CD34/cmd/talk", R"({"talk":1,"proto":"whip","server_ts":5})", false) +
                   inboundPublish("cam/AB12CD34/cmd/talk", R"({"talk":"1","proto":7})", false) +
                   inboundPublish("cam/AB12CD34/state", R"({"online":0,"app":"zorvik"})", true) +
                   inboundPublish("cam/AB12CD34/state", "not json", false) +
                   inboundPublish("cam/AB12CD34/other", R"({"data":[]})", false));

    // Two of the three info messages and two of the three talk messages notify. The link stays up
    // regardless.
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0].name, LinkNotification::kMqttInfo);
    EXPECT_EQ(posted[0].object, client.get());
    EXPECT_EQ(posted[0].userInfo, (json{{"code", kCode},
                                        {"data", json::array({record})},
                                        {"server_ts", 1767225600000},
                                        {"retained", true}}));
    EXPECT_EQ(posted[1].userInfo, (json{{"code", kCode}, {"data", json::array()}, {"server_ts", 0}, {"retained", false}}));
    EXPECT_EQ(posted[2].name, LinkNotification::kMqttTalk);
    EXPECT_EQ(posted[2].userInfo, (json{{"talk", 1}, {"server_ts", 5}, {"proto", "whip"}}));
    EXPECT_EQ(posted[3].userInfo, (json{{"talk", 0}, {"server_ts", 0}, {"proto", ""}}));
    EXPECT_EQ(posted[4].name, LinkNotification::kMqttState);
    EXPECT_EQ(posted[4].userInfo, (json{{"state", {{"online", 0}, {"app", "zorvik"}}}}));
    EXPECT_TRUE(client->isConnected());  // bad payloads leave the link alone
}

// An applied-command report needs an info that is not the first after a CONNACK and is at most a
// bounded age old. Reports are spaced at least 300 s apart. A timestamp ahead of the phone clamps
// latency to 0.
TEST_F(QZMqttSyncTest, LatencyReportRules) {
    auto& stream = connected(false);
    deliverInfo(stream, nowMillis() - 900, true);  // first after CONNACK: never counts
    EXPECT_TRUE(reports().size() == 1 && reports()[0].first == "mqtt_connected");
    forgetReports();

    deliverInfo(stream, nowMillis() - 1500);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0], std::pair("mqtt_cmd_applied"s, R"({"latency_ms":1500,"role":"monitor"})"s));
    deliverInfo(stream, nowMillis() - 100);  // within 300 s of the last report
    EXPECT_EQ(reports().size(), 1u);

    loop().advance(300);
    // This and the zero timestamp are both dropped before the allowance is used, so the
    // future-dated info just after them is still reported.
    deliverInfo(stream, nowMillis() - 200000);  // too old: ignored without using the allowance
    deliverInfo(stream, 0);
    EXPECT_EQ(reports().size(), 1u);
    deliverInfo(stream, nowMillis() + 5000);  // ahead of the phone's clock
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1].second, R"({"latency_ms":0,"role":"monitor"})");

    // After a reconnect the first info is skipped again.
    loop().advance(300);
    // 300 s after the last report, so the allowance has renewed before the second info after
    // reconnecting.
    stream.end();
    loop().advance(5);
    streams.last().completeOpen();
    streams.last().deliver(connack(0));
    deliverInfo(streams.last(), nowMillis() - 10);
    EXPECT_EQ(reports().size(), 3u);  // the fallback report only
    EXPECT_EQ(reports()[2].first, "mqtt_fallback_poll");
    deliverInfo(streams.last(), nowMillis() - 10);
    EXPECT_EQ(reports().size(), 4u);
    EXPECT_EQ(reports()[3], std::pair("mqtt_cmd_applied"s, R"({"latency_ms":10,"role":"monitor"})"s));
}

// A live link that ends sends one fallback report. A second loss within 600 s sends none. A
// connect that fails before its CONNACK never reports, and after 600 s a live loss reports again.
TEST_F(QZMqttSyncTest, FallbackReportAtMostOncePer600SecondsAndOnlyForALiveLink) {
    connected(false).end();
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1], std::pair("mqtt_fallback_poll"s, R"({"role":"monitor"})"s));
    auto reconnect = [&] {
        loop().advance(5);
        streams.last().completeOpen();
        streams.last().deliver(connack(0));
    };
    reconnect();
    streams.last().fail();
    // Reconnecting and failing again adds no report at all, not even mqtt_connected.
    EXPECT_EQ(reports().size(), 2u);

    loop().advance(5);
    streams.last().fail();  // not yet accepted: nothing to report
    loop().advance(600);
    reconnect();
    streams.last().end();
    ASSERT_EQ(reports().size(), 3u);
    EXPECT_EQ(reports()[2].first, "mqtt_fallback_poll");
}

// The last change lands at 0.9 s. At 2.85 s, 1.95 s after it, nothing is written. At 2.95 s one
// state goes out with the last value, 1.00, and one journal event.
TEST_F(QZMqttSyncTest, TenVolumeChangesGiveOnePublishTwoSecondsAfterTheLast) {
    auto& stream = connected(true);
    for (int i = 1; i <= 10; ++i) {
        volume->change(i / 10.0);
        loop().advance(0.1);
    }
    loop().advance(1.85);
    EXPECT_EQ(stream.takeWritten(), "");
    loop().advance(0.1);
    EXPECT_EQ(statesIn(stream.takeWritten()), std::vector<std::string>{R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":1.00})"});
    EXPECT_EQ(journal(), std::vector<std::string>{"cam_vol_state"});

    client->stop();
    // Stopping releases the observation token, whose deleter clears onChange.
    EXPECT_FALSE(volume->onChange);  // the observation ends with the session
}

// Health goes by the last byte received. The CONNACK counts at 0 s, and outgoing pings do not.
// PINGRESP bytes restore health until the stream fails.
TEST_F(QZMqttSyncTest, HealthyOnlyWhileSomethingArrivedWithinTheLast60Seconds) {
    EXPECT_FALSE(client->isHealthy());
    auto& stream = connected(false);
    EXPECT_TRUE(client->isHealthy());
    loop().advance(59.5);
    EXPECT_TRUE(client->isHealthy());  // pings went out, but nothing came back
    loop().advance(0.5);
    EXPECT_FALSE(client->isHealthy());
    stream.deliver(std::string{static_cast<char>(0xD0), 0x00});  // PINGRESP
    EXPECT_TRUE(client->isHealthy());
    stream.fail();
    EXPECT_FALSE(client->isHealthy());
}

// Each change republishes the whole state with every flag still set. talk_play and talk_proto
// leave together when talk stops. Only background changes are journaled.
TEST_F(QZMqttSyncTest, CameraStatePublishesCarryTheCurrentFlags) {
    auto& stream = connected(true);
    client->publishStateWithBattery(80, false);
    client->publishTalkPlaying(true, "rtmp");
    client->publishBackground(true);
    // Repeating a background value writes no state and no journal event.
    client->publishBackground(true);  // unchanged: nothing
    client->publishTalkPlaying(false, "rtmp");
    client->publishBackground(false);
    EXPECT_EQ(statesIn(stream.takeWritten()),
              (std::vector<std::string>{
                  R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":0,"vol":0.50})",
                  R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":0,"vol":0.50,"talk_play":1,"talk_proto":"rtmp"})",
                  R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":0,"vol":0.50,"talk_play":1,"talk_proto":"rtmp","bg":1})",
                  R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":0,"vol":0.50,"bg":1})",
                  R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":0,"vol":0.50})",
              }));
    EXPECT_EQ(journal(), (std::vector<std::string>{"cam_bg_state_on", "cam_bg_state_off"}));
}

TEST_F(QZMqttSyncTest, StateChangesWhileDisconnectedWaitForTheNextConnection) {
    client->startCameraWithCode(kCode);
    // A battery reading given while disconnected is not stored, so the first state after the
    // CONNACK has no battery or charging. The talk and background flags are stored.
    client->publishStateWithBattery(55, true);  // not connected: dropped, not kept
    client->publishTalkPlaying(true, "whep");  // kept for the next state
    client->publishBackground(true);
    auto& stream = streams.last();
    stream.completeOpen();
    stream.takeWritten();
    stream.deliver(connack(0));
    EXPECT_EQ(statesIn(stream.takeWritten()),
              std::vector<std::string>{
                  R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":0.50,"talk_play":1,"talk_proto":"whep","bg":1})"});
    EXPECT_TRUE(journal().empty());
}

TEST_F(QZMqttSyncTest, MonitorPublishesNoStateAndReportsNoVolume) {
    auto& stream = connected(false);
    client->publishStateWithBattery(80, true);
    client->publishTalkPlaying(true);
    client->publishBackground(true);
    EXPECT_EQ(stream.takeWritten(), "");
    // -1 means a monitor has no volume, and statePayloadOnline leaves "vol" out for it.
    EXPECT_EQ(client->cameraOutputVolume(), -1);
    EXPECT_EQ(client->statePayloadOnline(1, 80, 1, client->cameraOutputVolume()),
              R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":1})");
}

// Out-of-range and NaN levels are clamped into 0 to 1, with NaN mapping to 0.
TEST_F(QZMqttSyncTest, CameraVolumeIsClampedToZeroToOne) {
    connected(true);
    const std::vector<std::pair<double, double>> levels = {{-0.2, 0.0}, {0.25, 0.25}, {1.7, 1.0}, {std::nan(""), 0.0}};
    for (auto [level, expected] : levels) {
        volume->level = level;
        EXPECT_EQ(client->cameraOutputVolume(), expected) << level;
    }
}

// A timeout of 0 succeeds when nothing is queued. With the output blocked, 0.05 s fails. The
// posted task only runs if the flush turns the main loop while it waits, which the 5 s call needs
// to succeed.
TEST_F(QZMqttSyncTest, FlushSyncWaitsForSpaceWithinItsTimeout) {
    auto& stream = connected(true);
    EXPECT_TRUE(client->flushSyncWithTimeout(0));  // nothing waiting
    stream.setSpace(false);
    client->publishTalkPlaying(true);
    EXPECT_FALSE(client->flushSyncWithTimeout(0.05));
    base::RunLoop::main().post([&stream] { stream.setSpace(true); });
    EXPECT_TRUE(client->flushSyncWithTimeout(5));
    EXPECT_EQ(statesIn(stream.takeWritten()).size(), 1u);
}

// Battery, charging and volume appear only when set, and volume has two decimals, so 0.333 becomes
// 0.33. talk_proto needs talk_play. An offline payload keeps only online, app and ver. Strings are
// JSON-escaped.
TEST(MqttStatePayloadTest, TextFollowsTheFieldRules) {
    struct Case {
        const char* name;
        MqttStatePayload payload;
        const char* text;
    } cases[] = {
        {"camera at 80 percent, half volume, WebRTC present",
         {.online = 1, .version = "3.2.0", .battery = 80, .charging = 0, .volume = 0.5, .talkWhep = true},
         R"({"online":1,"app":"zorvik","ver":"3.2.0","battery":80,"charging":0,"vol":0.50,"talk_whep":1})"},
        {"nothing known", {.online = 1, .version = "3.2.0"}, R"({"online":1,"app":"zorvik","ver":"3.2.0"})"},
        {"charging, full volume", {.online = 1, .version = "", .battery = 100, .charging = 1, .volume = 1},
         R"({"online":1,"app":"zorvik","ver":"","battery":100,"charging":1,"vol":1.00})"},
        {"talk with protocol",
         {.online = 1, .version = "3.2.0", .volume = 0.333, .talkPlaying = true, .talkProto = "whep"},
         R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":0.33,"talk_play":1,"talk_proto":"whep"})"},
        {"talk without protocol", {.online = 1, .version = "3.2.0", .talkPlaying = true},
         R"({"online":1,"app":"zorvik","ver":"3.2.0","talk_play":1})"},
        {"protocol without talk is never sent", {.online = 1, .version = "3.2.0", .talkProto = "rtmp"},
         R"({"online":1,"app":"zorvik","ver":"3.2.0"})"},
        {"background", {.online = 1, .version = "3.2.0", .volume = 0, .background = true},
         R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":0.00,"bg":1})"},
        {"offline drops every flag",
         {.online = 0, .version = "3.2.0", .talkPlaying = true, .talkProto = "rtmp", .talkWhep = true, .background = true},
         R"({"online":0,"app":"zorvik","ver":"3.2.0"})"},
        {"texts are escaped", {.online = 1, .version = "3.2\"x\\", .talkPlaying = true, .talkProto = "a\"b"},
         R"({"online":1,"app":"zorvik","ver":"3.2\"x\\","talk_play":1,"talk_proto":"a\"b"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.payload.text(), c.text);
        EXPECT_TRUE(json::parse(c.payload.text()).is_object());
    }
    // The will text equals kWill and differs from an offline state payload, which always carries
    // "ver".
    EXPECT_EQ(MqttStatePayload::willText(), kWill);
}

}  // namespace
