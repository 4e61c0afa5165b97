#pragma once
// What the tests that run `zorvik` phones as processes share: mosquitto over TLS, nginx with its
// RTMP module and the stand-in service publishing on the broker, all on loopback; a folder of the
// test's own; phones started with the environment that points them at these servers, each with
// its storage ("<name>/") and output ("<name>-output.txt") in that folder and the battery of
// setBattery() ("sys/").
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Paths.h"
#include "standin/StandinServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MosquittoServer.h"
#include "tests/support/NginxRtmpServer.h"
#include "tests/support/PhoneConsole.h"

class PhonesFixture : public RealClockTest {
protected:
    static constexpr const char* kMqttSalt = "zv_mqtt_test1";  // config/zorvik.json's
    static constexpr double kServerWait = 30;

    void SetUp() override {
        ASSERT_TRUE(broker_.start()) << broker_.log();
        rtmp_ = NginxRtmpServer::start();
        ASSERT_NE(rtmp_, nullptr);
        broker_.configureClients(kMqttSalt);
        // nginx's HLS is of what a camera publishes now: over RTMP, or over WHIP through the peer's feed.
        service_ = std::make_unique<standin::StandinServer>(
            standin::Options{.mqttPort = broker_.port(),
                             .mqttCaFile = broker_.caFile(),
                             .mqttServicePassword = broker_.servicePassword(),
                             .rtmpFeedBase = rtmp_->rtmpBase()});
        ASSERT_TRUE(service_->start());
        ASSERT_TRUE(loop().runUntil([&] { return service_->isBrokerConnected(); }, kServerWait));
        folder_ = std::filesystem::path(base::Paths::temporary()) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }

    void TearDown() override {
        if (service_) service_->stop();
        rtmp_.reset();
        broker_.stop();
        std::filesystem::remove_all(folder_);
        RealClockTest::TearDown();
    }

    // This test's RTMP server and its HLS output, for a camera record.
    nlohmann::json streamBases() const { return rtmp_->streamBases("stream.zorvik.localhost"); }

    // Every code the service confirms gets its broker login and this test's RTMP and HLS server;
    // then `confirmed` hears it (on a request thread).
    void admitPhones(std::function<void(const std::string& code)> confirmed = {}) {
        service_->setCodeRegisteredObserver([this, confirmed = std::move(confirmed)](const std::string& code) {
            broker_.addCameraCode(code, kMqttSalt);
            service_->updateCameraRecord(code, streamBases());
            if (confirmed) confirmed(code);
        });
    }

    // `zorvik <arguments>` as the phone `name`. A phone whose person has already allowed
    // notifications, unless the test set its push state itself: the reminders that would cover the
    // screens otherwise are the screens' own tests' concern.
    std::unique_ptr<ChildProcess> startPhone(const std::vector<std::string>& arguments, const std::string& name) {
        const auto preferences = folder_ / name / "Library" / "Preferences";
        if (!std::filesystem::exists(preferences / "zorvik.push.json")) {
            std::filesystem::create_directories(preferences);
            std::ofstream(preferences / "zorvik.push.json") << R"({"permission":"authorized"})";
        }
        std::vector<std::string> command{ZORVIK_EXECUTABLE};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.insert(command.end(), {"--data-dir", (folder_ / name).string()});
        std::map<std::string, std::string> environment{
            {"ZORVIK_CONFIG", std::filesystem::absolute("config/zorvik.json").string()},
            {"ZORVIK_API_BASE", service_->apiBase()},
            {"ZORVIK_FILES_BASE", service_->filesBase()},
            {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE},
            {"ZORVIK_MQTT_HOST", "mqtt.zorvik.localhost"},
            {"ZORVIK_MQTT_PORT", std::to_string(broker_.port())},
            {"ZORVIK_EXTRA_CA_FILE", broker_.caFile()},
            {"ZORVIK_SYS_ROOT", (folder_ / "sys").string()}};
        environment.insert(phoneEnvironment_.begin(), phoneEnvironment_.end());
        auto phone = std::make_unique<ChildProcess>(command, environment, folder_ / (name + "-output.txt"));
        EXPECT_TRUE(phone->started());
        return phone;
    }

    // User defaults the phone finds at its first launch.
    void seedDefaults(const std::string& phone, const nlohmann::json& values) {
        const auto folder = folder_ / phone / "Library" / "Preferences";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "zorvik.defaults.json") << values.dump();
    }

    // The event names of a phone's diagnostics journal so far, oldest first.
    std::vector<std::string> journal(const std::string& name) const {
        std::ifstream file(folder_ / name / "Library" / "Application Support" / "qzdiag" / "journal.log");
        std::vector<std::string> events;
        for (std::string line; std::getline(file, line);) {
            const auto event = line.find(" ev=");
            if (event == std::string::npos) continue;
            const auto end = line.find(' ', event + 4);
            events.push_back(line.substr(event + 4, end == std::string::npos ? std::string::npos : end - event - 4));
        }
        return events;
    }

    // The phones' battery, unplugged; a phone hears of a change at its next check.
    void setBattery(int percent) {
        auto battery = folder_ / "sys/class/power_supply/BAT0";
        std::filesystem::create_directories(battery);
        std::ofstream(battery / "type") << "Battery\n";
        std::ofstream(battery / "capacity") << percent << "\n";
        std::ofstream(battery / "status") << "Discharging\n";
    }

    MosquittoServer broker_;
    std::unique_ptr<NginxRtmpServer> rtmp_;
    std::unique_ptr<standin::StandinServer> service_;
    std::filesystem::path folder_;
    // More of the phones' environment (a test's own settings).
    std::map<std::string, std::string> phoneEnvironment_;
};
