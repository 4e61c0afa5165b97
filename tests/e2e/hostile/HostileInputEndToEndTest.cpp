// Hostile input against two running phones on loopback: texts nested deep enough to overflow a
// stack on the camera's MQTT topics and a cover whose header claims 65500x65500 pixels, what once
// killed `zorvik camera` and `zorvik monitor`. Both phones must keep running and the monitor must
// keep playing. And cameras left without their servers, which used to crash on the way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"

namespace {

constexpr double kWait = 45;

std::string nestedArrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

class HostileInputEndToEndTest : public PhonesFixture {
protected:
    void TearDown() override {
        if (watcher_) watcher_->stop();
        base::NotificationCenter::defaultCenter().removeObserver(this);
        monitor_.reset();
        camera_.reset();
        PhonesFixture::TearDown();
    }

    // A listener of our own on the camera's state: it tells when the camera's state is retained.
    void watchCameraState(const std::string& code) {
        base::NotificationCenter::defaultCenter().addObserver(
            this, LinkNotification::kMqttState, nullptr, nullptr, [this](const base::Notification& note) {
                if (note.userInfo.value("state", nlohmann::json()).value("online", 0) == 1) cameraOnline_ = true;
            });
        watcher_ = QZMqttSync::create(QZMqttSync::brokerStreams());
        watcher_->startMonitorWithCode(code);
    }

    bool monitorShows(const std::function<bool(const MonitorStatus&)>& predicate, double seconds) {
        return ::monitorShows(*monitor_, predicate, seconds, status_);
    }

    bool saidBoth(const std::string& line, double seconds) {
        return loop().runUntil(
            [&] {
                return camera_->output().find(line) != std::string::npos &&
                       monitor_->output().find(line) != std::string::npos;
            },
            seconds);
    }

    std::string outputs() const {
        return "--- monitor\n" + (monitor_ ? monitor_->output() : "") + "\n--- camera\n" +
               (camera_ ? camera_->output() : "");
    }

    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::optional<MonitorStatus> status_;
    std::shared_ptr<QZMqttSync> watcher_;
    bool cameraOnline_ = false;
};

TEST_F(HostileInputEndToEndTest, DeepJsonAndAHugeCoverLeaveBothPhonesPlaying) {
    camera_ = startPhone({"camera"}, "camera");
    const std::string code = launchedCode(*camera_, kWait);
    ASSERT_FALSE(code.empty()) << outputs();
    ASSERT_TRUE(broker_.addCameraCode(code, kMqttSalt));
    service_->updateCameraRecord(code, streamBases());

    // The camera's cover, for the monitor's list of cameras: 225 bytes whose header asks for 17 GB,
    // served in place of the snapshots the camera uploads.
    std::ifstream file("fuzz/corpus/image/claims-65500x65500.jpg", std::ios::binary);
    const std::string hugeCover((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(hugeCover.size(), 225u);
    service_->scriptFault("/uploads/" + code + ".jpg",
                          {.status = 200, .body = hugeCover, .headers = {{"Content-Type", "image/jpeg"}}});

    // A deep state retained over the camera's own, for the monitor to find when it subscribes.
    watchCameraState(code);
    ASSERT_TRUE(loop().runUntil([&] { return cameraOnline_; }, kWait)) << outputs();
    const std::string stateTopic = "cam/" + code + "/state";
    ASSERT_TRUE(broker_.publishAsService(stateTopic, R"({"online":1,"x":)" + nestedArrays(100000) + "}", true));

    monitor_ = startPhone({"monitor", code}, "monitor");
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.moving && s.live; }, kWait)) << outputs();
    ASSERT_TRUE(loop().runUntil([&] { return monitor_->output().find("JSON refused: MQTT payload nested deeper than 64 levels") != std::string::npos; }, kWait))
        << outputs();

    // On the info topic, which both phones read: the 900 KB text of the first crash (over the size
    // limit), then one under the size limit that only its depth gives away.
    const std::string infoTopic = "cam/" + code + "/cmd/info";
    ASSERT_TRUE(broker_.publishAsService(infoTopic, R"({"data":)" + nestedArrays(450000) + "}", true));
    ASSERT_TRUE(saidBoth("JSON refused: MQTT payload of 900009 bytes, over 262144", kWait)) << outputs();
    ASSERT_TRUE(broker_.publishAsService(infoTopic, R"({"data":[)" + nestedArrays(100000) + "]}", true));
    ASSERT_TRUE(loop().runUntil(
        [&] {
            auto count = [](const std::string& text, const std::string& line) {
                size_t found = 0;
                for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
                return found;
            };
            const std::string deep = "JSON refused: MQTT payload nested deeper than 64 levels";
            return count(camera_->output(), deep) >= 1 && count(monitor_->output(), deep) >= 2;
        },
        kWait))
        << outputs();

    // Both phones still run, and the monitor plays on.
    const auto frames = lastMonitorStatus(monitor_->output())->frames;
    ASSERT_TRUE(monitorShows([&](const MonitorStatus& s) { return s.frames > frames && s.moving && s.live; }, kWait))
        << outputs();
    EXPECT_TRUE(camera_->running()) << outputs();
    EXPECT_TRUE(monitor_->running()) << outputs();

    // A phone opening the monitor screen asks for its camera list before it links the camera, and
    // the service lists the camera only once it is linked to the user the service confirmed: the
    // same phone opened again (at most three times) lists the camera and asks for its cover on
    // the way to the monitor screen, refuses it and plays.
    const std::string cover = "/uploads/" + code + ".jpg";
    for (int launch = 2; launch <= 4 && service_->requestsTo(cover).empty(); ++launch) {
        monitor_->stop();
        status_.reset();
        const auto lists = service_->requestsTo("/api/get_translations.php").size();
        const auto links = service_->requestsTo("/api/add_translation.php").size();
        monitor_ = startPhone({"monitor", code}, "monitor");
        ASSERT_TRUE(loop().runUntil(
            [&] {
                return service_->requestsTo("/api/get_translations.php").size() > lists &&
                       service_->requestsTo("/api/add_translation.php").size() > links;
            },
            kWait))
            << outputs();
        // A list that names the camera asks for its cover as soon as it is shown.
        loop().runUntil([&] { return !service_->requestsTo(cover).empty(); }, 5);
    }
    ASSERT_FALSE(service_->requestsTo(cover).empty()) << outputs();
    ASSERT_TRUE(loop().runUntil(
        [&] { return monitor_->output().find("Image refused: 65500x65500 pixels is over the limit") != std::string::npos; },
        kWait))
        << outputs();
    const auto shown = lastMonitorStatus(monitor_->output())->frames;
    ASSERT_TRUE(monitorShows([&](const MonitorStatus& s) { return s.frames > shown && s.moving && s.live; }, kWait)) << outputs();
    EXPECT_TRUE(monitor_->running()) << outputs();
    EXPECT_TRUE(camera_->running()) << outputs();
}

// A camera whose servers are gone keeps capturing and rendering sound while it retries. Ended by
// SIGTERM or by --seconds, it stops those threads before exit() destroys what they read: each of
// five ends within 5 s of its signal or its time, with status 0.
TEST_F(HostileInputEndToEndTest, CamerasThatOutliveTheirServersExitWithZero) {
    admitPhones();
    constexpr int kSignalled = 3;
    constexpr double kSeconds = 40;
    std::vector<std::unique_ptr<ChildProcess>> cameras;
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> arguments{"camera"};
        if (i >= kSignalled) arguments.insert(arguments.end(), {"--seconds", "40"});
        cameras.push_back(startPhone(arguments, "camera-" + std::to_string(i)));
    }
    const double started = base::Clock::now();
    for (const auto& camera : cameras) {
        ASSERT_TRUE(loop().runUntil([&] { return camera->output().find("liveStateDidChange") != std::string::npos; },
                                    kWait))
            << camera->output();
    }
    std::vector<size_t> heardBefore;
    for (const auto& camera : cameras) heardBefore.push_back(camera->output().size());
    service_->stop();
    service_.reset();
    rtmp_.reset();
    broker_.stop();
    // Each camera has lost its publishing link and retries without its servers.
    ASSERT_TRUE(loop().runUntil(
        [&] {
            for (size_t i = 0; i < cameras.size(); ++i) {
                if (cameras[i]->output().find("liveStateDidChange", heardBefore[i]) == std::string::npos) return false;
            }
            return true;
        },
        kWait));

    for (int i = 0; i < kSignalled; ++i) cameras[i]->signal(SIGTERM);
    for (int i = 0; i < kSignalled; ++i) {
        EXPECT_EQ(cameras[i]->waitForExit(5), 0) << "camera " << i << "\n" << cameras[i]->output();
    }
    const double timeLeft = kSeconds - (base::Clock::now() - started);
    for (int i = kSignalled; i < 5; ++i) {
        EXPECT_EQ(cameras[i]->waitForExit(std::max(timeLeft, 0.0) + 5), 0) << "camera " << i << "\n" << cameras[i]->output();
    }
}

}  // namespace
