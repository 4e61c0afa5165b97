// Two `zorvik` phones over WebRTC: the stand-in's operator puts the camera on "webrtc", the camera
// publishes over WHIP to the stand-in's webrtcbin peer and `zorvik monitor CODE` plays it over
// WHEP. The monitor's status line tells what it shows: the transport, the frames and the average
// colour of a region of its picture. The operator can also take the peer away mid-stream.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PictureFlow.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/media/SyntheticVideoSource.h"
#include "tests/e2e/MonitorStatusLine.h"
#include "tests/e2e/PhonesFixture.h"

namespace {

using nlohmann::json;

// Generous: only a failure waits it out, and a loaded machine may take most of it.
constexpr double kWait = 120;

class WebRtcEndToEndTest : public PhonesFixture {
protected:
    void SetUp() override {
        PhonesFixture::SetUp();
        ASSERT_FALSE(service_->webrtcBase().empty()) << "GStreamer's WebRTC elements are missing";
        // The phone makes its code at launch; when the service confirms it, the broker learns its
        // login and the service names this test's RTMP and HLS server.
        service_->setCodeRegisteredObserver([this](const std::string& code) {
            broker_.addCameraCode(code, kMqttSalt);
            service_->updateCameraRecord(code, streamBases());
            std::lock_guard lock(codeMutex_);
            code_ = code;
        });
    }

    void TearDown() override {
        monitor_.reset();
        camera_.reset();
        PhonesFixture::TearDown();
    }

    std::string code() {
        std::lock_guard lock(codeMutex_);
        return code_;
    }

    // What the operator asks of the stand-in; its JSON answer.
    json askOperator(const std::string& path, const httplib::Params& fields) {
        httplib::Client client("127.0.0.1", service_->port());
        client.set_read_timeout(std::chrono::seconds(10));
        auto result = client.Post(path, fields);
        return result ? json::parse(result->body, nullptr, false) : json();
    }

    bool journalled(const std::string& phone, const std::string& event) const {
        const auto names = journal(phone);
        return std::find(names.begin(), names.end(), event) != names.end();
    }

    // The camera, publishing over RTMP first and then, put on WebRTC by the operator, over WHIP.
    void startCameraOnWebRtc() {
        camera_ = startPhone({"camera"}, "camera");
        ASSERT_TRUE(loop().runUntil([&] { return !code().empty() && journalled("camera", "cam_state_2"); }, kWait))
            << outputs();
        // A WHIP start that misses its deadline (a busy machine) latches WHIP off until the
        // transport changes: the operator switches away and back to try again.
        for (int attempt = 1; attempt <= 3 && !journalled("camera", "cam_whip_ready"); ++attempt) {
            const auto failures = whipFailures();
            ASSERT_EQ(askOperator("/operator/camera_transport", {{"code", code()}, {"video_transport", "webrtc"}}),
                      json({{"code", "0"}}));
            ASSERT_TRUE(loop().runUntil([&] { return journalled("camera", "cam_whip_ready") || whipFailures() > failures; }, kWait))
                << outputs();
            if (journalled("camera", "cam_whip_ready")) break;
            ASSERT_EQ(askOperator("/operator/camera_transport", {{"code", code()}, {"video_transport", "rtmp"}}),
                      json({{"code", "0"}}));
            ASSERT_TRUE(loop().runUntil([&] { return journalled("camera", "cam_transport_set_rtmp"); }, kWait)) << outputs();
        }
        ASSERT_TRUE(journalled("camera", "cam_whip_ready")) << outputs();
    }
    size_t whipFailures() const {
        const auto names = journal("camera");
        return size_t(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name.starts_with("cam_whip_fail_"); }));
    }

    void startMonitor() {
        monitor_ = startPhone({"monitor", code(), "--commands", (folder_ / "monitor-commands.txt").string()}, "monitor");
    }
    // What the person does on the monitor (see `zorvik --commands`).
    void onMonitor(const std::string& line) {
        std::ofstream(folder_ / "monitor-commands.txt", std::ios::app) << line << "\n";
    }
    void stopThePeerAndSeeTheMonitorOpenItsValve();

    bool monitorShows(const std::function<bool(const MonitorStatus&)>& predicate, double seconds) {
        return ::monitorShows(*monitor_, predicate, seconds, status_);
    }

    std::string outputs() const {
        auto joined = [](const std::vector<std::string>& names) {
            std::string text;
            for (const auto& name : names) text += name + " ";
            return text;
        };
        return "--- camera journal\n" + joined(journal("camera")) + "\n--- monitor journal\n" + joined(journal("monitor")) +
               "\n--- monitor\n" + (monitor_ ? monitor_->output() : "") + "\n--- camera\n" +
               (camera_ ? camera_->output() : "");
    }

    std::unique_ptr<ChildProcess> camera_;
    std::unique_ptr<ChildProcess> monitor_;
    std::optional<MonitorStatus> status_;
    std::mutex codeMutex_;
    std::string code_;
};

// The back camera's synthetic picture is a blue ramp that brightens to the right: in the region
// the monitor measures (columns 85-95 %) about red 38, green 124, blue 201.
bool showsTheBackCamera(const MonitorStatus& status) {
    if (!status.colour) return false;
    const auto [red, green, blue] = *status.colour;
    return std::abs(red - 38) <= 25 && std::abs(green - 124) <= 25 && std::abs(blue - 201) <= 25;
}

TEST_F(WebRtcEndToEndTest, TheMonitorPlaysTheCameraOverWhepThroughThePeer) {
    startCameraOnWebRtc();
    const auto camera = journal("camera");
    const auto order = [&](const std::string& event) { return std::find(camera.begin(), camera.end(), event) - camera.begin(); };
    EXPECT_LT(order("cam_transport_set_webrtc"), order("cam_flip_webrtc"));
    EXPECT_LT(order("cam_flip_webrtc"), order("cam_whip_start"));
    EXPECT_LT(order("cam_whip_start"), order("cam_whip_ready"));
    EXPECT_LT(order("cam_whip_ready"), camera.size());

    startMonitor();
    // The pictures keep coming over WHEP, not from a fallback.
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.via == "webrtc" && s.live && s.moving; }, kWait))
        << outputs();
    EXPECT_TRUE(journalled("monitor", "mon_transport_webrtc")) << outputs();
    EXPECT_TRUE(journalled("monitor", "mon_whep_ready")) << outputs();
    EXPECT_NE(status_->size, "0x0");
}

// What the monitor shows over WHEP is the camera's scene: whole pictures (the sender encodes one
// slice each), not bands of blank rows.
TEST_F(WebRtcEndToEndTest, TheMonitorShowsTheCamerasSceneOverWhep) {
    startCameraOnWebRtc();
    startMonitor();
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.via == "webrtc" && s.moving; }, kWait))
        << outputs();
    EXPECT_TRUE(monitorShows(showsTheBackCamera, kWait)) << outputs();
}

// The camera's synthetic microphone (a quiet tone, about -26 dBFS) plays on the monitor over WHEP;
// held talk publishes the monitor's microphone over WHIP, and the camera plays it over WHEP.
TEST_F(WebRtcEndToEndTest, SoundTravelsBothWaysOverWebRtc) {
    startCameraOnWebRtc();
    // A phone used before (the tutorial, the sign-in screen and the push pre-prompt were seen, and
    // they would cover the monitor screen) that watched this camera and left its sound on (a new
    // camera starts muted).
    seedDefaults("monitor", {{"firstStart", "NO"},
                             {"isNoNeedToShowSkipButtonInLogin", true},
                             {"qzMonPushPrimerShownOnce", true},
                             {"qzCamSeen_" + code(), true},
                             {"qzSoundOff_" + code(), false}});
    startMonitor();
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.via == "webrtc" && s.live && s.sound && *s.sound > -40; }, kWait))
        << outputs();

    onMonitor("talk 5");
    ASSERT_TRUE(loop().runUntil([&] { return journalled("camera", "cam_talk_audio"); }, kWait)) << outputs();
    EXPECT_TRUE(journalled("monitor", "mon_talk_pub")) << outputs();
    const auto camera = journal("camera");
    const auto order = [&](const std::string& event) { return std::find(camera.begin(), camera.end(), event) - camera.begin(); };
    EXPECT_LT(order("cam_talk_start"), order("cam_talk_audio"));
    EXPECT_LT(order("cam_talk_whep"), order("cam_talk_audio")) << "the talk arrives over WHEP, not RTMP";
    EXPECT_FALSE(journalled("camera", "cam_talk_fallback")) << outputs();
    EXPECT_FALSE(journalled("monitor", "mon_talk_fallback")) << outputs();
}

// Once WHIP is up the camera stops publishing over RTMP; the peer feeds nginx what it publishes over
// WHIP, so nginx's HLS of the camera, where a monitor falls back, keeps bringing its scene.
TEST_F(WebRtcEndToEndTest, OnWhipAloneTheCamerasHlsKeepsBringingItsPicture) {
    startCameraOnWebRtc();
    // nginx writes the playlist again once the feed publishes (the RTMP one stood still, or went).
    const auto whipAlone = std::filesystem::file_time_type::clock::now();
    const auto playlist = rtmp_->folder() + "/hls/live/" + code() + "/index.m3u8";
    ASSERT_TRUE(loop().runUntil(
        [&] {
            std::error_code missing;
            return std::filesystem::last_write_time(playlist, missing) > whipAlone && !missing;
        },
        kWait))
        << outputs();
    auto player = media::MediaPlayer::create(rtmp_->hlsUrl(code()));
    player->setMuted(true);
    player->play();
    media::PictureFlow flow;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            flow.note(base::Clock::now(), player->surface()->frameCount());
            return flow.moving();
        },
        kWait))
        << player->error() << "; " << player->surface()->frameCount() << " pictures\n" << outputs();
    const auto shown = player->surface()->lastFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(media::SyntheticVideoSource::lookOf(*shown), media::SyntheticVideoSource::Look::back);
}

// The peer goes away mid-stream: the monitor's frozen WHEP picture runs its stall recovery (two
// restarts, each finding no peer, then it gives up) and opens its HLS valve. Its timers bound when
// the valve opens: frozen after 4 s without a frame, seen at the next 2 s freeze tick, 6 s stall
// deadline, two 9 s re-checks, 20 s valve: 4 + 2 + 6 + 9 + 9 + 20 = 50 s.
void WebRtcEndToEndTest::stopThePeerAndSeeTheMonitorOpenItsValve() {
    constexpr double kValveBound = 4 + 2 + 6 + 9 + 9 + 20;
    constexpr double kSlack = 5;  // journal lines carry whole seconds; the phones poll their timers
    startCameraOnWebRtc();
    startMonitor();
    ASSERT_TRUE(monitorShows([](const MonitorStatus& s) { return s.via == "webrtc" && s.live && s.moving; }, kWait))
        << outputs();

    const double stoppedAt = base::Clock::now();
    ASSERT_EQ(askOperator("/operator/webrtc_peer", {{"running", "0"}}), json({{"code", "0"}}));
    ASSERT_TRUE(loop().runUntil([&] { return journalled("monitor", "mon_hls_valve_on"); }, kValveBound + kSlack))
        << outputs();
    EXPECT_LE(base::Clock::now() - stoppedAt, kValveBound + kSlack);
    const auto monitor = journal("monitor");
    const auto after = [&](const std::string& event, size_t from) {
        return size_t(std::find(monitor.begin() + std::ptrdiff_t(from), monitor.end(), event) - monitor.begin());
    };
    const size_t recover1 = after("mon_stall_recover_1", 0);
    const size_t recover2 = after("mon_stall_recover_2", recover1);
    const size_t giveUp = after("mon_stall_giveup", recover2);
    EXPECT_LT(recover1, recover2) << outputs();
    EXPECT_LT(recover2, giveUp);
    EXPECT_LT(giveUp, after("mon_hls_valve_on", giveUp));
    EXPECT_LT(after("mon_whep_fail_http", recover1), recover2) << "the restarted WHEP finds no peer";
}


// Then the camera's WHIP fails its consent checks ("ice") and RTMP comes back. Whether the valve
// then plays depends on which comes first: a valve opened before the camera publishes again finds
// no stream and leaves Reconnect showing.
TEST_F(WebRtcEndToEndTest, WithoutThePeerTheMonitorOpensItsValveInTimeAndTheCameraReturnsToRtmp) {
    stopThePeerAndSeeTheMonitorOpenItsValve();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(loop().runUntil([&] { return journalled("camera", "cam_whip_fail_ice"); }, kWait)) << outputs();
    // RTMP publishing again after the failure.
    const auto rtmpAgain = [&] {
        const auto camera = journal("camera");
        const auto failure = std::find(camera.begin(), camera.end(), "cam_whip_fail_ice");
        return std::find(failure, camera.end(), "cam_state_2") != camera.end();
    };
    EXPECT_TRUE(loop().runUntil(rtmpAgain, kWait)) << outputs();
}

}  // namespace
