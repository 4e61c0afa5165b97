// Two phones on loopback: `zorvik camera` publishes, `zorvik monitor CODE` plays it, with the
// stand-in service, mosquitto over TLS and nginx with its RTMP module between them. The monitor
// process prints a status line every second ("[monitor] frames=... size=... live=... offline=...
// reconnect=... title=... status=...") that the test reads from its output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/NotificationCenter.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFirstFrameBound = 30;
constexpr double kWait = 45;

class MonitorEndToEndTest : public PhonesFixture {
protected:
    // Starts the camera phone and learns the code it made; the service then steers both phones
    // to this test's RTMP server through the camera's record.
    void startCamera() {
        camera_ = startPhone({"camera"}, "camera");
        code_ = launchedCode(*camera_, kWait);
        ASSERT_FALSE(code_.empty()) << outputs();
        ASSERT_TRUE(broker_.addCameraCode(code_, kMqttSalt));
        service_->updateCameraRecord(code_, streamBases());
        // A third listener on the camera's topics tells a broker problem from a monitor problem.
        base::NotificationCenter::defaultCenter().addObserver(
            this, LinkNotification::kMqttState, nullptr, nullptr,
            [this](const base::Notification& note) { states_.push_back(note.userInfo.value("state", nlohmann::json()).dump()); });
        watcher_ = QZMqttSync::create(QZMqttSync::brokerStreams());
        watcher_->startMonitorWithCode(code_);
    }

    void TearDown() override {
        if (watcher_) watcher_->stop();
        base::NotificationCenter::defaultCenter().removeObserver(this);
        monitor_.reset();
        camera_.reset();
        PhonesFixture::TearDown();
    }

    bool monitorShows(const std::function<bool(const MonitorStatus&)>& predicate, double seconds) {
        return ::monitorShows(*monitor_, predicate, seconds, status_);
    }

    // Both phones' output and the monitor's journal, for failure messages.
    std::string outputs() const {
        std::string journal;
        const auto diagnostics = folder_ / "monitor" / "Library" / "Application Support" / "qzdiag";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(diagnostics, error)) {
            if (entry.path().filename().string().find("journal") != std::string::npos) journal += contentsOf(entry.path());
        }
        std::string heard;
        for (const auto& state : states_) heard += state + "\n";
        return "--- states heard by the test\n" + heard + "--- monitor\n" + (monitor_ ? monitor_->output() : "") + "\n--- monitor journal\n" + journal +
               "\n--- camera\n" + (camera_ ? camera_->output() : "");
    }

    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::optional<MonitorStatus> status_;
    std::string code_;
    std::shared_ptr<QZMqttSync> watcher_;
    std::vector<std::string> states_;
};

TEST_F(MonitorEndToEndTest, TheMonitorPlaysTheCameraShowsItGoOfflineAndComeBack) {
    setBattery(57);
    startCamera();
    monitor_ = startPhone({"monitor", code_}, "monitor");

    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.frames > 0 && s.live; }, kFirstFrameBound))
        << outputs();
    EXPECT_NE(status_->size, "0x0");
    // Its pictures keep coming, long enough that the camera's last will counts (the picture was
    // last started more than 3 s before it).
    ASSERT_TRUE(monitorShows([&](const MonitorStatus& s) { return s.moving && s.live; }, kWait)) << outputs();

    // A change of the camera's battery reaches the header (over MQTT: the healthy link thins the poll).
    setBattery(43);
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.status.find("43%") != std::string::npos; }, kWait))
        << outputs();

    camera_->kill();
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.offline; }, kWait)) << outputs();

    camera_ = startPhone({"camera"}, "camera");  // the same phone: its stored code again
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return !s.offline && s.live; }, kWait)) << outputs();
    const auto framesBack = status_->frames;
    ASSERT_TRUE(monitorShows([&](const MonitorStatus& s) { return s.frames > framesBack && s.moving; }, kWait)) << outputs();
}

}  // namespace
