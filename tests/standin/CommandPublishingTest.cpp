#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/link/QZMqttSync.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "standin/BrokerPasswordFile.h"
#include "standin/StandinServer.h"
#include "tests/core/link/CameraListening.h"
#include "tests/standin/HeardOnLink.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MosquittoServer.h"

// Declared here because posix_spawnp takes the environment to pass to the child, and the
// password-file test hands the child this process's own.
extern char** environ;

namespace {

using nlohmann::json;

// Seconds that each runUntil below waits before failing; the broker restart test allows three
// times this.
constexpr double kWait = 10;
// Salt passed with every code given to the broker or to BrokerPasswordFile; the same value must be
// used everywhere a code becomes a login.
constexpr const char* kSalt = "zv_mqtt_test1";

// Wall-clock milliseconds since the epoch, the unit in which the service's server_ts values are
// compared.
int64_t nowMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One mosquitto per suite; per test a stand-in publishing on it as "svc" and the application's
// MQTT client pointed at it, as a phone would be.
class CommandPublishingTest : public RealClockTest {
protected:
    // A failed start is only recorded here, so that each test's SetUp fails with the broker's log
    // instead of the suite aborting.
    static void SetUpTestSuite() {
        broker_ = std::make_unique<MosquittoServer>();
        brokerStarted_ = broker_->start();
    }
    static void TearDownTestSuite() { broker_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(brokerStarted_) << "mosquitto did not start:\n" << broker_->log();
        broker_->configureClients(kSalt);
        server_ = std::make_unique<standin::StandinServer>(standin::Options{
            .mqttPort = broker_->port(),
            .mqttCaFile = broker_->caFile(),
            .mqttServicePassword = broker_->servicePassword(),
        });
        ASSERT_TRUE(server_->start());
        // Waits on the test's event loop rather than sleeping, so the connection can complete; on
        // timeout the broker log shows why.
        ASSERT_TRUE(loop().runUntil([&] { return server_->isBrokerConnected(); }, kWait)) << broker_->log();
    }

    // Clients are stopped and dropped before the server is reset, and the base TearDown runs last.
    void TearDown() override {
        for (auto& client : clients_) client->stop();
        clients_.clear();
        server_.reset();
        RealClockTest::TearDown();
    }

    static MosquittoServer& broker() { return *broker_; }
    standin::StandinServer& server() { return *server_; }

    // A fresh code per test, so the retained record of one test never reaches another.
    std::string newCode() {
        // Static, so the count carries on across tests in the process; the first call yields
        // SP000001.
        static int next = 0;
        const std::string number = std::to_string(++next);
        // Pads the number to six digits after "SP": the 7th call gives "7", then 6 - 1 = 5 zeros,
        // so "SP000007".
        std::string code = "SP" + std::string(6 - number.size(), '0') + number;
        // The broker must accept the code as a login before any client can connect with it.
        EXPECT_TRUE(broker().addCameraCode(code, kSalt));
        return code;
    }

    std::shared_ptr<QZMqttSync> connectedClient(const std::string& code, bool camera) {
        // Stored before starting, so TearDown stops the client even when an assertion ends the
        // test early.
        auto client = QZMqttSync::create(QZMqttSync::brokerStreams());
        clients_.push_back(client);
        // The flag picks a camera login or a monitoring phone's; the wait below only records a
        // failure and still returns the client.
        client->startWithCode(code, camera);
        EXPECT_TRUE(loop().runUntil([&] { return client->isConnected(); }, kWait));
        return client;
    }

    json get(const std::string& target) {
        httplib::Client client("127.0.0.1", server().port());
        // Short timeouts keep a hung server from stalling the test for long.
        client.set_connection_timeout(std::chrono::seconds(2));
        client.set_read_timeout(std::chrono::seconds(3));
        auto result = client.Get(target);
        // On a transport failure the error is reported and null is returned, so the caller's
        // comparison with an expected reply fails.
        if (!result) {
            ADD_FAILURE() << target << ": " << httplib::to_string(result.error());
            return nullptr;
        }
        // With exceptions turned off, a body that is no JSON parses to a discarded value, which
        // also compares unequal to any expected reply.
        return json::parse(result->body, nullptr, false);
    }

private:
    // Static inline so the broker outlives each fixture object, since gtest builds a new fixture
    // for each test.
    static inline std::unique_ptr<MosquittoServer> broker_;
    static inline bool brokerStarted_ = false;
    std::unique_ptr<standin::StandinServer> server_;
    std::vector<std::shared_ptr<QZMqttSync>> clients_;
};

// Goes through every command endpoint in the table and checks that each change reaches the monitor
// inside a message carrying the full current record.
TEST_F(CommandPublishingTest, EveryCommandReachesASubscribedMonitorAsTheWholeRecord) {
    const std::string code = newCode();
    auto monitor = connectedClient(code, false);
    HeardOnLink heard(*monitor);

    // Each query has a % where the test's code goes. changed holds the string fields the record
    // must show afterwards; for example, bright=3.000000 must come back as bright_level "3".
    struct Command {
        std::string query;
        json changed;
    } commands[] = {
        {"send_nightMode.php?code=%&enabled=1", {{"night_mode", "1"}}},
        {"send_hd.php?code=%&enabled=1&level=1", {{"hd", "1"}, {"hd_level", "1"}}},
        {"send_camera.php?code=%&enabled=1", {{"camera", "1"}}},
        {"send_torch.php?code=%&enabled=1", {{"torch", "1"}}},
        {"send_locked.php?code=%&is_locked=1", {{"locked", "1"}}},
        {"send_videomotion.php?code=%&enabled=1", {{"videoMotion", "1"}}},
        {"send_audiomotion.php?code=%&enabled=1", {{"audioMotion", "1"}}},
        {"send_auto_video.php?code=%&enabled=1", {{"autorecord_video", "1"}}},
        {"send_auto_audio.php?code=%&enabled=1", {{"autorecord_audio", "1"}}},
        {"send_auto_video_time.php?code=%&enabled=30", {{"autorecord_video_time", "30"}}},
        {"send_auto_audio_time.php?code=%&enabled=60", {{"autorecord_audio_time", "60"}}},
        {"add_bright.php?code=%&bright=3.000000", {{"bright_level", "3"}}},
        {"send_restartBtn.php?code=%&enabled=1", {{"btn_restart", "1"}}},
        {"send_restart.php?code=%&restart=1", {{"restart", "1"}}},
        {"send_recording.php?code=%&enabled=1", {{"is_recording", "1"}}},
        {"push/add_charge.php?code=%&level=24&is_charging=0&network_type=WiFi&app_role=cam",
         {{"bat_level", "24"}, {"is_charging", "0"}, {"network_type", "WiFi"}}},
    };
    // Taken before the first command, so each server_ts must fall between this moment and the
    // moment it is checked.
    const int64_t started = nowMillis();
    for (auto& command : commands) {
        // replace edits command.query in place; each entry is visited once, so the substitution
        // happens once per entry.
        const std::string target = "/api/" + command.query.replace(command.query.find('%'), 1, code);
        SCOPED_TRACE(target);
        // Code "0" is the service's answer for an accepted command.
        ASSERT_EQ(get(target), (json{{"code", "0"}}));
        // Earlier records stay in heard.info, so the wait looks for the newest one showing this
        // command's fields, and the checks below read only that one.
        ASSERT_TRUE(loop().runUntil([&] { return heard.lastRecordHas(command.changed); }, kWait));
        const json& last = heard.info.back();
        EXPECT_EQ(last["code"], code);
        EXPECT_EQ(last["data"].size(), 1u);
        // The single record must equal everything the server now holds for the code, not just the
        // changed fields.
        EXPECT_EQ(last["data"][0], server().cameraRecord(code));
        ASSERT_TRUE(last["server_ts"].is_number_integer()) << last;
        EXPECT_GE(last["server_ts"].get<int64_t>(), started);
        EXPECT_LE(last["server_ts"].get<int64_t>(), nowMillis());
    }
    // The monitor was subscribed while these were published, so it heard them live rather than as
    // retained copies.
    EXPECT_EQ(heard.info.back()["retained"], false);

    // A phone that connects later hears the newest record from the broker, as a retained copy.
    auto camera = connectedClient(code, true);
    // Attached only after the client connected, yet the retained record is still expected as its
    // first info.
    HeardOnLink cameraHeard(*camera);
    ASSERT_TRUE(loop().runUntil([&] { return !cameraHeard.info.empty(); }, kWait));
    EXPECT_EQ(cameraHeard.info[0]["retained"], true);
    // The retained copy must be the record the server holds after the last command.
    EXPECT_EQ(cameraHeard.info[0]["data"][0], server().cameraRecord(code));
}

// Talk-back is published on the talk channel to the camera client, carrying the protocol named in
// the request.
TEST_F(CommandPublishingTest, TalkStartAndStopReachTheCameraWithTheirProtocol) {
    const std::string code = newCode();
    auto camera = connectedClient(code, true);
    HeardOnLink heard(*camera);
    // Nothing is sent until the camera listens for its code, so the first publish cannot be
    // missed.
    ASSERT_TRUE(waitUntilTheCameraListens(code, kWait));
    const int64_t started = nowMillis();

    ASSERT_EQ(get("/api/send_talk.php?code=" + code + "&enabled=1&proto=whip"), (json{{"code", "0"}}));
    ASSERT_TRUE(loop().runUntil([&] { return heard.talk.size() == 1; }, kWait));
    EXPECT_EQ(heard.talk[0]["talk"], 1);
    EXPECT_EQ(heard.talk[0]["proto"], "whip");
    EXPECT_GE(heard.talk[0]["server_ts"].get<int64_t>(), started);

    ASSERT_EQ(get("/api/send_talk.php?code=" + code + "&enabled=0"), (json{{"code", "0"}}));
    ASSERT_TRUE(loop().runUntil([&] { return heard.talk.size() == 2; }, kWait));
    EXPECT_EQ(heard.talk[1]["talk"], 0);
    // With no proto in the request, "rtmp" is published.
    EXPECT_EQ(heard.talk[1]["proto"], "rtmp");

    // Both requests are refused with code "1": enabled must be a value the service takes, and the
    // code must be a known one.
    EXPECT_EQ(get("/api/send_talk.php?code=" + code + "&enabled=on").value("code", ""), "1");
    EXPECT_EQ(get("/api/send_talk.php?code=nocode&enabled=1").value("code", ""), "1");
    // Gives any wrongly published talk 0.3 seconds to arrive before counting.
    loop().runFor(0.3);
    EXPECT_EQ(heard.talk.size(), 2u);
    EXPECT_TRUE(heard.info.empty()) << "talk-back is no change of the record";
}

// The observer runs before check_code answers, so the phone can log in right after it.
TEST_F(CommandPublishingTest, ConfirmedCodeCanLogInToTheBroker) {
    // The observer may run on the server's thread, so the list it fills is guarded.
    std::mutex mutex;
    std::vector<std::string> registered;
    server().setCodeRegisteredObserver([&](const std::string& code) {
        std::lock_guard lock(mutex);
        registered.push_back(code);
        // Registering the code with the broker inside the observer is what lets the login further
        // down succeed.
        EXPECT_TRUE(broker().addCameraCode(code, kSalt));
    });
    const json reply = get("/api/check_code.php?code=ck7c0de1");
    // The code is sent in lower case and answered in capitals.
    ASSERT_EQ(reply.value("code", ""), "CK7C0DE1");
    {
        std::lock_guard lock(mutex);
        // Read right after the reply with no waiting, since the observer must already have run.
        EXPECT_EQ(registered, std::vector<std::string>{"CK7C0DE1"});
    }
    auto camera = connectedClient("CK7C0DE1", true);
    EXPECT_TRUE(camera->isConnected());
    // Cleared because the lambda refers to locals of this test.
    server().setCodeRegisteredObserver(nullptr);
}

// The exit signal of a child, or 0 when it has not ended within the bound (it is then killed).
int endingSignal(pid_t child) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // With WNOHANG, waitpid returns 0 while the child still runs; it is polled every 5 ms until
    // the 5-second deadline.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaped after SIGKILL so no zombie stays behind; returning 0 tells the caller it did
            // not end in time.
            waitpid(child, &status, 0);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child that exited normally also yields 0.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The demo's route to a login: the binary keeps the broker's password file, whose lines mosquitto
// must take. The harness keeps its broker's pid to itself, so a sleeping child stands in for the
// broker that is told to reload, and the harness's own reload then reads the file.
TEST_F(CommandPublishingTest, PasswordFileLinesLetConfirmedCodesLogIn) {
    // posix_spawnp takes non-const char* arguments, so the strings live in writable arrays.
    char sleep[] = "sleep";
    char seconds[] = "30";
    char* argv[] = {sleep, seconds, nullptr};
    pid_t reloaded = -1;
    // The child sleeps far longer than endingSignal's 5-second bound, so only a signal ends it in
    // time.
    ASSERT_EQ(posix_spawnp(&reloaded, "sleep", nullptr, nullptr, argv, environ), 0);

    const std::string path = broker().directory() + "/passwd";
    // The file is given the child's pid, which it signals after writing.
    standin::BrokerPasswordFile logins(path, reloaded, kSalt);
    logins.addCode("PF7C0DE1");
    // Adding the same code twice must still leave one line.
    logins.addCode("PF7C0DE1");
    // The child must have been ended by SIGHUP.
    EXPECT_EQ(endingSignal(reloaded), SIGHUP);

    std::ifstream file(path);
    int linesOfTheCode = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("PF7C0DE1:")) {
            ++linesOfTheCode;
            // Each line for the code carries the expected hash prefix and must not contain the hex
            // SHA-1 of code plus salt.
            EXPECT_TRUE(line.starts_with("PF7C0DE1:$7$101$")) << line;
            EXPECT_EQ(line.find(base::crypto::sha1Hex(std::string("PF7C0DE1") + kSalt)), std::string::npos);
        }
    }
    EXPECT_EQ(linesOfTheCode, 1);

    // Adding a user through the harness makes the real broker reload, which reads this passwd file
    // too, so the code written above becomes a login.
    ASSERT_TRUE(broker().addUser("reload-trigger", "unused"));
    auto camera = connectedClient("PF7C0DE1", true);
    EXPECT_TRUE(camera->isConnected());
    // A pid of 0 is refused with invalid_argument.
    EXPECT_THROW(standin::BrokerPasswordFile(path, 0, kSalt), std::invalid_argument);
}

// The broker keeps retained messages in memory only: after a restart the record the service
// published while it was down is the only copy, and must still reach the phones.
TEST_F(CommandPublishingTest, RecordChangedWhileTheBrokerIsDownIsPublishedWhenItIsBack) {
    const std::string code = newCode();
    // Killing the broker loses its retained record; the service must notice the loss before the
    // commands are sent.
    broker().kill();
    ASSERT_TRUE(loop().runUntil([&] { return !server().isBrokerConnected(); }, kWait));
    // Commands are still accepted while the broker is away.
    ASSERT_EQ(get("/api/send_nightMode.php?code=" + code + "&enabled=1"), (json{{"code", "0"}}));
    ASSERT_EQ(get("/api/send_torch.php?code=" + code + "&enabled=1"), (json{{"code", "0"}}));

    ASSERT_TRUE(broker().restart()) << broker().log();
    // Reconnection after a restart gets three times the usual bound.
    ASSERT_TRUE(loop().runUntil([&] { return server().isBrokerConnected(); }, 3 * kWait));
    auto monitor = connectedClient(code, false);
    HeardOnLink heard(*monitor);
    ASSERT_TRUE(loop().runUntil([&] { return !heard.info.empty(); }, kWait));
    EXPECT_EQ(heard.info[0]["retained"], true);
    // The one retained record must carry both changes made while the broker was down.
    EXPECT_TRUE(heard.lastRecordHas({{"night_mode", "1"}, {"torch", "1"}})) << heard.info[0];
}

}  // namespace
