// Two phones on loopback against a service whose info query trickles: a byte a second, never
// ending. The camera keeps publishing and the monitor keeps playing, and neither phone stacks up
// info queries while one is still out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr double kWait = 45;
constexpr double kTrickleSeconds = 30;

// The monitor prints "[monitor] frames=<n> ... moving=0|1 ..." every second.
uint64_t lastFrameCount(const std::string& output) {
    const auto status = lastMonitorStatus(output);
    return status ? status->frames : 0;
}
bool picturesMove(const std::string& output) {
    const auto status = lastMonitorStatus(output);
    return status && status->moving;
}

class HostileHttpEndToEndTest : public PhonesFixture {
protected:
    // The server settings a phone has cached: the info poll on, every second (while MQTT is
    // healthy every sixth tick goes out).
    void cachePollSettings(const std::string& name) {
        const auto preferences = folder_ / name / "Library" / "Preferences";
        fs::create_directories(preferences);
        std::ofstream(preferences / "zorvik.defaults.json")
            << R"({"apiSettings":{"use_updateinfotimer":1,"updateinfotimer_sec":1}})";
    }

    std::map<std::string, size_t> infoQueriesByRole() const {
        std::map<std::string, size_t> counts;
        for (const auto& request : service_->requestsTo("/api/get_info.php")) {
            const auto role = request.query.find("app_role");
            ++counts[role == request.query.end() ? "" : role->second];
        }
        return counts;
    }

    std::string outputs() const {
        return "--- camera\n" + (camera_ ? camera_->output() : "") + "\n--- monitor\n" +
               (monitor_ ? monitor_->output() : "");
    }

    void TearDown() override {
        monitor_.reset();
        camera_.reset();
        PhonesFixture::TearDown();
    }

    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
};

TEST_F(HostileHttpEndToEndTest, ATricklingInfoQueryLeavesBothPhonesRunningAndThePicturePlaying) {
    cachePollSettings("camera");
    cachePollSettings("monitor");
    camera_ = startPhone({"camera"}, "camera");
    const std::string code = launchedCode(*camera_, kWait);
    ASSERT_FALSE(code.empty()) << outputs();
    ASSERT_TRUE(broker_.addCameraCode(code, kMqttSalt));
    service_->updateCameraRecord(code, streamBases());
    monitor_ = startPhone({"monitor", code}, "monitor");
    ASSERT_TRUE(loop().runUntil([&] { return picturesMove(monitor_->output()); }, kWait)) << outputs();
    // Both phones poll before the service turns hostile.
    ASSERT_TRUE(loop().runUntil(
        [&] {
            auto counts = infoQueriesByRole();
            return counts["cam"] > 0 && counts["mon"] > 0;
        },
        kWait))
        << outputs();

    service_->clearRequests();
    service_->scriptFault("/api/get_info.php", {.trickleInterval = 1});
    const auto framesBefore = lastFrameCount(monitor_->output());
    // The trickle lasts while several polls of each phone fall due; the pictures keep coming.
    const auto trickleStarted = std::chrono::steady_clock::now();
    const auto trickled = [&] {
        return std::chrono::steady_clock::now() - trickleStarted >= std::chrono::duration<double>(kTrickleSeconds);
    };
    ASSERT_TRUE(loop().runUntil(
        [&] {
            return trickled() && lastFrameCount(monitor_->output()) > framesBefore + 30 && picturesMove(monitor_->output());
        },
        kTrickleSeconds + kWait))
        << outputs();

    EXPECT_TRUE(camera_->running()) << outputs();
    EXPECT_TRUE(monitor_->running()) << outputs();
    // Each phone has only its one query out, still trickling.
    auto counts = infoQueriesByRole();
    for (const char* role : {"cam", "mon"}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(counts[role], 1u) << outputs();
    }
    const auto framesDuring = lastFrameCount(monitor_->output());
    // Still playing now.
    ASSERT_TRUE(loop().runUntil(
        [&] { return lastFrameCount(monitor_->output()) > framesDuring && picturesMove(monitor_->output()); }, kWait))
        << outputs();
}

}  // namespace
