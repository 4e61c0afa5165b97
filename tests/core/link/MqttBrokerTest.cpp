/*
 * Runs QZMqttSync camera and monitor clients against the real broker started by BrokerTest. Each
 * test registers a new camera code, creates clients through newClient so TearDown stops them, and
 * attaches a Heard to collect every info, talk and state notification a client posts. Since the
 * broker answers asynchronously on a real clock, every expectation waits with loop().runUntil for
 * at most kWait seconds, and a timeout fails the ASSERT.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/NotificationCenter.h"
#include "tests/core/link/BrokerFixture.h"
#include "tests/core/link/CameraListening.h"

using nlohmann::json;

namespace {

// Upper bound, in seconds, for each wait on the broker.
constexpr double kWait = 10;

// What one client posted, by notification name.
struct Heard {
    // Each notification's userInfo in arrival order; for state only its "state" member is kept.
    std::vector<json> info, talk, state;

    // Observers are registered under this and filtered to notifications sent by this client; the
    // destructor removes everything registered under this.
    explicit Heard(const QZMqttSync& client) {
        auto& center = base::NotificationCenter::defaultCenter();
        center.addObserver(this, LinkNotification::kMqttInfo, &client, nullptr,
                           [this](const base::Notification& n) { info.push_back(n.userInfo); });
        center.addObserver(this, LinkNotification::kMqttTalk, &client, nullptr,
                           [this](const base::Notification& n) { talk.push_back(n.userInfo); });
        center.addObserver(this, LinkNotification::kMqttState, &client, nullptr,
                           [this](const base::Notification& n) { state.push_back(n.userInfo["state"]); });
    }
    ~Heard() { base::NotificationCenter::defaultCenter().removeObserver(this); }
    // The lambdas capture this, so a copy would leave registrations pointing at the original.
    Heard(const Heard&) = delete;
    Heard& operator=(const Heard&) = delete;
};

class MqttBrokerTest : public BrokerTest {
protected:
    // A fresh code per test, so retained messages of one test never reach another.
    std::string newCode() {
        // Counts across all tests in the process: the 7th call gives "MQ000007", the 12th
        // "MQ000012".
        static int next = 0;
        auto number = std::to_string(++next);
        auto code = "MQ" + std::string(6 - number.size(), '0') + number;
        EXPECT_TRUE(broker().addCameraCode(code, kSalt));
        return code;
    }

    std::shared_ptr<QZMqttSync> newClient() {
        auto client = QZMqttSync::create(QZMqttSync::brokerStreams());
        clients_.push_back(client);
        return client;
    }

    void TearDown() override {
        // Stops each client before the base class tears down.
        for (auto& client : clients_) client->stop();
        clients_.clear();
        BrokerTest::TearDown();
    }

    static std::string infoMessage(const std::string& code, int night) {
        // For example {"data":[{"code":"MQ000001","night":1}],"server_ts":1}.
        return json{{"data", json::array({{{"code", code}, {"night", night}}})}, {"server_ts", 1}}.dump();
    }

    // The -1 default keeps a state without "online" from counting as online.
    static bool isOnlineState(const json& state) { return state.value("online", -1) == 1; }

private:
    std::vector<std::shared_ptr<QZMqttSync>> clients_;
};

TEST_F(MqttBrokerTest, MonitorHearsRetainedInfoThenLiveInfoAndTheCamerasRetainedState) {
    auto code = newCode();
    // Retained and published before the camera starts, so the first info both clients get is the
    // broker's kept copy.
    ASSERT_TRUE(broker().publishAsService("cam/" + code + "/cmd/info", infoMessage(code, 1), true));
    auto camera = newClient();
    Heard cameraHeard(*camera);
    camera->startCameraWithCode(code);
    ASSERT_TRUE(loop().runUntil([&] { return !cameraHeard.info.empty(); }, kWait));
    EXPECT_TRUE(camera->isConnected());

    auto monitor = newClient();
    Heard monitorHeard(*monitor);
    monitor->startMonitorWithCode(code);
    ASSERT_TRUE(loop().runUntil([&] { return !monitorHeard.info.empty() && !monitorHeard.state.empty(); }, kWait));
    // The monitor's post carries the code and retained: true alongside the message's data and
    // server_ts.
    EXPECT_EQ(monitorHeard.info[0],
              (json{{"code", code}, {"data", json::parse(infoMessage(code, 1))["data"]}, {"server_ts", 1},
                    {"retained", true}}));
    // The camera's online state carries the version set by the fixture, "3.2.0".
    EXPECT_EQ(monitorHeard.state[0], json::parse(R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":1.0})"));
    EXPECT_TRUE(monitor->isHealthy());

    // Published with retain set, yet both clients are already subscribed and get it live, so their
    // posts say retained false.
    ASSERT_TRUE(broker().publishAsService("cam/" + code + "/cmd/info", infoMessage(code, 0), true));
    ASSERT_TRUE(loop().runUntil([&] { return monitorHeard.info.size() == 2 && cameraHeard.info.size() == 2; }, kWait));
    EXPECT_EQ(monitorHeard.info[1]["retained"], false);
    EXPECT_EQ(monitorHeard.info[1]["data"][0]["night"], 0);
    EXPECT_EQ(cameraHeard.info[1]["retained"], false);
    EXPECT_TRUE(cameraHeard.talk.empty());
}

TEST_F(MqttBrokerTest, CameraStopSaysOfflineAndTheBrokerThenPublishesTheWill) {
    auto code = newCode();
    auto camera = newClient();
    auto monitor = newClient();
    Heard monitorHeard(*monitor);
    camera->startCameraWithCode(code);
    monitor->startMonitorWithCode(code);
    ASSERT_TRUE(loop().runUntil([&] { return !monitorHeard.state.empty() && isOnlineState(monitorHeard.state.back()); },
                                kWait));

    camera->stop();
    ASSERT_TRUE(loop().runUntil([&] { return monitorHeard.state.size() >= 3; }, kWait));
    // After stop the monitor first hears the camera's own offline state, which carries the
    // version, then the will from the connect, which does not.
    EXPECT_EQ(monitorHeard.state[1], json::parse(R"({"online":0,"app":"zorvik","ver":"3.2.0"})"));
    EXPECT_EQ(monitorHeard.state[2], json::parse(R"({"online":0,"app":"zorvik"})"));
}

TEST_F(MqttBrokerTest, RetainedTalkCommandIsNotPostedButALiveOneIs) {
    auto code = newCode();
    // A retained talk command is waiting before the camera subscribes; the camera must not act on
    // it.
    ASSERT_TRUE(broker().publishAsService("cam/" + code + "/cmd/talk", R"({"talk":1,"proto":"whip","server_ts":1})", true));
    ASSERT_TRUE(broker().publishAsService("cam/" + code + "/cmd/info", infoMessage(code, 1), true));
    auto camera = newClient();
    Heard heard(*camera);
    camera->startCameraWithCode(code);
    ASSERT_TRUE(loop().runUntil([&] { return !heard.info.empty(); }, kWait));
    // Waits until the camera's subscriptions are active, so the live command below cannot be
    // missed.
    ASSERT_TRUE(waitUntilTheCameraListens(code, kWait));

    ASSERT_TRUE(broker().publishAsService("cam/" + code + "/cmd/talk", R"({"talk":0,"proto":"rtmp","server_ts":2})", false));
    ASSERT_TRUE(loop().runUntil([&] { return !heard.talk.empty(); }, kWait));
    // A further 0.2 s gives any second, unwanted post time to arrive before the count is checked.
    loop().runFor(0.2);
    ASSERT_EQ(heard.talk.size(), 1u);
    EXPECT_EQ(heard.talk[0], (json{{"talk", 0}, {"server_ts", 2}, {"proto", "rtmp"}}));
}

TEST_F(MqttBrokerTest, AfterABrokerRestartClientsReconnectResubscribeAndRepublish) {
    auto code = newCode();
    auto camera = newClient();
    auto monitor = newClient();
    Heard cameraHeard(*camera);
    Heard monitorHeard(*monitor);
    camera->startCameraWithCode(code);
    monitor->startMonitorWithCode(code);
    ASSERT_TRUE(loop().runUntil([&] { return !monitorHeard.state.empty() && camera->isConnected(); }, kWait));
    // Adds "bg" to the camera's state; the wait makes sure the monitor has it before the broker
    // goes down.
    camera->publishBackground(true);
    ASSERT_TRUE(loop().runUntil([&] { return monitorHeard.state.back().contains("bg"); }, kWait));

    broker().kill();
    ASSERT_TRUE(loop().runUntil([&] { return !camera->isConnected() && !monitor->isConnected(); }, kWait));
    EXPECT_FALSE(monitor->isHealthy());
    ASSERT_TRUE(broker().restart()) << broker().log();
    // States heard before the restart, so the wait below needs at least one new one from the
    // reconnect.
    size_t statesBefore = monitorHeard.state.size();

    // The first retry comes 5 s after the loss.
    ASSERT_TRUE(loop().runUntil(
        [&] { return camera->isConnected() && monitor->isConnected() && monitorHeard.state.size() > statesBefore; },
        3 * kWait));
    // The state republished after reconnecting still carries bg 1.
    EXPECT_EQ(monitorHeard.state.back(), json::parse(R"({"online":1,"app":"zorvik","ver":"3.2.0","vol":1.0,"bg":1})"));

    // A live info reaching both clients shows they subscribed again.
    ASSERT_TRUE(broker().publishAsService("cam/" + code + "/cmd/info", infoMessage(code, 1), false));
    ASSERT_TRUE(loop().runUntil([&] { return !cameraHeard.info.empty() && !monitorHeard.info.empty(); }, kWait));
}

}  // namespace
