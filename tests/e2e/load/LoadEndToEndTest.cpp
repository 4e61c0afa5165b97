// Two `zorvik` phones on a machine under CPU load (three busy loops a core, for 30 s, stopped by the
// test): the camera publishes through the load, over RTMP to nginx-rtmp or over WHIP to the
// stand-in's WebRTC peer, and a monitor opened afterwards shows a picture that keeps moving. An
// independent reader (ffprobe) checks the RTMP stream: sound and picture stay in step during and
// after the load, and the stream is readable soon after the camera returns from WebRTC to RTMP.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "core/link/LinkNotifications.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"
#include "tests/support/CpuLoad.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RtmpKeyPicture.h"

namespace {

using nlohmann::json;

constexpr double kWait = 45;
constexpr double kLoadSeconds = 30;
constexpr unsigned kLoopsPerCore = 3;
// Sound minus picture, as a player reads the stream (the encoders' own delay included).
constexpr double kLargestOffset = 0.25;

class LoadEndToEndTest : public PhonesFixture {
protected:
    void SetUp() override {
        PhonesFixture::SetUp();
        ASSERT_FALSE(service_->webrtcBase().empty()) << "GStreamer's WebRTC elements are missing";
        // The camera starts first: the first code confirmed is its own (the monitor makes one too).
        admitPhones([this](const std::string& code) {
            std::lock_guard lock(codeMutex_);
            if (code_.empty()) code_ = code;
        });
    }

    void TearDown() override {
        if (watcher_) watcher_->stop();
        base::NotificationCenter::defaultCenter().removeObserver(this);
        monitor_.reset();
        camera_.reset();
        PhonesFixture::TearDown();
    }

    std::string code() {
        std::lock_guard lock(codeMutex_);
        return code_;
    }
    // By address: ffprobe resolves no test host name.
    std::string streamUrl() { return "rtmp://127.0.0.1:" + std::to_string(rtmp_->rtmpPort()) + "/live/" + code(); }

    json askOperator(const std::string& path, const httplib::Params& fields) {
        httplib::Client client("127.0.0.1", service_->port());
        client.set_read_timeout(std::chrono::seconds(10));
        auto result = client.Post(path, fields);
        return result ? json::parse(result->body, nullptr, false) : json();
    }
    void switchTransport(const std::string& transport) {
        ASSERT_EQ(askOperator("/operator/camera_transport", {{"code", code()}, {"video_transport", transport}}),
                  json({{"code", "0"}}));
    }

    // How often the camera has journalled the event so far.
    size_t journalled(const std::string& event) const {
        const auto names = journal("camera");
        return size_t(std::count(names.begin(), names.end(), event));
    }

    void startCamera() {
        camera_ = startPhone({"camera"}, "camera");
        ASSERT_TRUE(loop().runUntil([&] { return !code().empty() && journalled("cam_state_2") > 0; }, kWait)) << outputs();
    }
    void startMonitor() { monitor_ = startPhone({"monitor", code()}, "monitor"); }

    // Sound minus picture over 5 s of the camera's RTMP stream; nothing when the stream was unreadable.
    std::optional<double> offset() { return MediaProbe::soundMinusPicture(MediaProbe::packets(streamUrl(), 5, 30)); }

    // When an independent reader first got a picture of the camera's RTMP stream, in seconds after
    // `since` (a reader that finds no stream tries again); nothing within the bound.
    std::optional<double> firstPictureAfter(double since, double bound) {
        for (int attempt = 0; base::Clock::now() - since < bound; ++attempt) {
            // A live player's reading: no buffering, and a probe that waits for the picture. A player
            // joins in the middle of a group of pictures, the server starts its video at the next
            // key picture (on a loaded camera seconds later) and its sound at once; a probe that
            // ended on the sound alone would never show the picture.
            ChildProcess reader({"ffprobe", "-v", "error", "-rw_timeout", "5000000", "-fflags", "nobuffer", "-probesize",
                                 "10000000", "-analyzeduration", "10000000", "-show_entries", "packet=codec_type",
                                 "-of", "csv", streamUrl()},
                                {}, folder_ / ("reader-" + std::to_string(attempt) + ".txt"));
            std::optional<double> pictureAt;
            loop().runUntil(
                [&] {
                    if (reader.output().find("video") != std::string::npos) pictureAt = base::Clock::now() - since;
                    return pictureAt || !reader.running();
                },
                bound - (base::Clock::now() - since));
            if (pictureAt) return pictureAt;
        }
        return std::nullopt;
    }

    bool monitorMovesVia(const std::string& via) {
        return monitorShows(*monitor_, [&](const MonitorStatus& s) { return s.via == via && s.live && s.moving; }, 60,
                            status_);
    }

    std::string outputs() const {
        std::string events;
        for (const auto& name : {"camera", "monitor"}) {
            events += std::string("--- ") + name + " journal\n" +
                      contentsOf(folder_ / name / "Library" / "Application Support" / "qzdiag" / "journal.log");
        }
        return events + "--- monitor\n" + (monitor_ ? monitor_->output() : "") + "\n--- camera\n" +
               (camera_ ? camera_->output() : "");
    }

    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::optional<MonitorStatus> status_;
    std::shared_ptr<QZMqttSync> watcher_;
    std::mutex codeMutex_;
    std::string code_;
};

TEST_F(LoadEndToEndTest, AfterLoadTheRtmpPictureMovesAndSoundStaysWithIt) {
    startCamera();
    {
        CpuLoad load(kLoopsPerCore, kLoadSeconds + 30);
        loop().runUntil([] { return false; }, kLoadSeconds - 8);
        const auto during = offset();
        ASSERT_TRUE(during) << "ffprobe read no sound and picture under load\n" << outputs();
        EXPECT_LE(std::abs(*during), kLargestOffset) << "during the load";
    }
    const auto after = offset();
    ASSERT_TRUE(after) << outputs();
    EXPECT_LE(std::abs(*after), kLargestOffset) << "after the load";

    startMonitor();
    EXPECT_TRUE(monitorMovesVia("rtmp")) << outputs();
}

// The camera publishes over WHIP through the load; afterwards a monitor's WHEP picture moves. Back
// on RTMP, again under load, the camera's stream can be read within 5 s of the switch.
TEST_F(LoadEndToEndTest, AfterLoadTheWhepPictureMovesAndTheReturnToRtmpIsReadableSoon) {
    startCamera();
    switchTransport("webrtc");
    ASSERT_TRUE(loop().runUntil([&] { return journalled("cam_whip_ready") > 0; }, kWait)) << outputs();
    {
        CpuLoad load(kLoopsPerCore, kLoadSeconds + 30);
        loop().runUntil([] { return false; }, kLoadSeconds);
    }
    ASSERT_EQ(journalled("cam_whip_stop"), 0u) << "the camera stayed on WHIP through the load\n" << outputs();
    startMonitor();
    EXPECT_TRUE(monitorMovesVia("webrtc")) << outputs();

    CpuLoad load(kLoopsPerCore, kLoadSeconds + 30);
    // The reader plays from this process: a player process started now would spend seconds of the
    // loaded machine on its own start before it even asks for the stream.
    auto keyPicture = std::async(std::launch::async, [url = streamUrl()] { return rtmp_key_picture::secondsUntilKeyPicture(url, 60); });
    switchTransport("rtmp");
    loop().runUntil([&] { return keyPicture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 70);
    const auto readableAfter = keyPicture.get();
    ASSERT_TRUE(readableAfter) << "no key picture on RTMP within 60 s of the switch\n" << outputs();
    EXPECT_LE(*readableAfter, 5) << outputs();
    EXPECT_TRUE(firstPictureAfter(base::Clock::now(), kWait)) << "ffprobe reads the picture too\n" << outputs();
}

// The service switches the camera between WebRTC and RTMP, three times each way, under load: the
// camera takes each switch (WHIP ready or failed, then back to RTMP), keeps its process, publishes
// its picture over RTMP in the end and keeps publishing its state on the broker.
TEST_F(LoadEndToEndTest, TheCameraKeepsAnsweringThroughTransportSwitchesUnderLoad) {
    setBattery(57);
    startCamera();
    std::vector<json> states;
    base::NotificationCenter::defaultCenter().addObserver(
        this, LinkNotification::kMqttState, nullptr, nullptr,
        [&](const base::Notification& note) { states.push_back(note.userInfo.value("state", json())); });
    watcher_ = QZMqttSync::create(QZMqttSync::brokerStreams());
    watcher_->startMonitorWithCode(code());

    CpuLoad load(kLoopsPerCore, 6 * kWait);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        const auto whipOutcomes = journalled("cam_whip_ready") + journalled("cam_whip_stop");
        const auto backToRtmp = journalled("cam_transport_set_rtmp");
        switchTransport("webrtc");
        ASSERT_TRUE(loop().runUntil([&] { return journalled("cam_whip_ready") + journalled("cam_whip_stop") > whipOutcomes; }, kWait))
            << outputs();
        switchTransport("rtmp");
        ASSERT_TRUE(loop().runUntil([&] { return journalled("cam_transport_set_rtmp") > backToRtmp; }, kWait)) << outputs();
        ASSERT_TRUE(camera_->running()) << outputs();
    }
    EXPECT_TRUE(firstPictureAfter(base::Clock::now(), kWait)) << "the camera publishes over RTMP again\n" << outputs();
    setBattery(31);
    EXPECT_TRUE(loop().runUntil(
        [&] { return std::any_of(states.begin(), states.end(), [](const json& state) { return state.value("battery", -1) == 31; }); },
        kWait))
        << outputs();
}

}  // namespace
