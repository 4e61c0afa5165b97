// WHIP publishing on a camera with the WebRTC stack: the start beside RTMP and the take-over once
// ready, failures that bring RTMP back and latch WHIP off, the service told once, the quality
// levels with the thermal cap, the microphone muted while a monitor talks, and the audio probe.
#include "core/QZDiagnostics.h"
#include "platform/base/NotificationCenter.h"
#include "camera/CameraKeys.h"
#include "camera/publish/YMLiveSession.h"
#include "core/DefaultsKeys.h"
#include "core/link/LinkNotifications.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "tests/camera/screen/FakeTalkPlayer.h"
#include "tests/camera/screen/StreamVCFixture.h"
#include "tests/support/Press.h"

namespace {

using nlohmann::json;

class StreamVCWhipPublishTest : public StreamVCTest {
protected:
    static constexpr const char* kWhipUrl = "https://stream.zorvik.localhost:8889/live/ABCD2345/whip";

    void SetUp() override {
        StreamVCTest::SetUp();
        talkPlayer = [this] {
            players.push_back(std::make_shared<FakeTalkPlayer>());
            return players.back();
        };
        installWebrtcStack();
        // The camera is on the WebRTC transport already: its session was built for it.
        defaults().setString("webrtc", "qz_video_transport");
    }

    size_t whipOffers() {
        size_t count = 0;
        for (const auto& request : transport->requestsTo("ABCD2345/whip")) count += request.method == "POST";
        return count;
    }

    std::vector<std::map<std::string, std::string>> infoQueries() {
        std::vector<std::map<std::string, std::string>> found;
        for (const auto& request : transport->requestsTo("get_info.php")) found.push_back(request.query());
        return found;
    }

    std::vector<json> awaitReports(const std::string& kind) {
        QZDiagnostics::shared()->drain();
        std::vector<json> found;
        loop().runUntil(
            [&] {
                found.clear();
                for (const auto& [name, payload] : phone.reports()) {
                    if (name == kind) found.push_back(payload);
                }
                return !found.empty();
            },
            5);
        return found;
    }

    // The microphone track the WHIP session sends is enabled.
    bool whipMicrophoneOn() {
        for (const auto& transceiver : stack->lastPeerConnection()->fakeTransceivers()) {
            if (transceiver->mediaType() == rtc::MediaKind::audio) return transceiver->sentTrack()->isEnabled();
        }
        return false;
    }

    void talkCommand(int talk) {
        base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttTalk, mqtt.get(),
                                                       {{"talk", talk}, {"server_ts", 1}, {"proto", "rtmp"}});
        loop().runUntilIdle();
    }

    std::vector<std::shared_ptr<FakeTalkPlayer>> players;
};

TEST_F(StreamVCWhipPublishTest, WhipStartsBesideRtmpAndTakesOverOnceReady) {
    openWhipLiveCamera();

    ASSERT_EQ(whipOffers(), 1u);
    EXPECT_EQ(transport->requestsTo("ABCD2345/whip")[0].url, kWhipUrl);
    EXPECT_EQ(socket()->stops, 1);
    EXPECT_TRUE(camera()->isRunning);  // capture goes on, for WHIP
    EXPECT_TRUE(labelShowing("Online"));
    for (const char* event : {"cam_flip_webrtc", "cam_whip_start", "cam_whip_audio", "cam_whip_ready"}) {
        EXPECT_TRUE(phone.journalHas(event)) << event;
    }
    EXPECT_EQ(videoCap(), std::make_pair(1000000, 2.0));  // level 2, "SD"
    EXPECT_TRUE(whipMicrophoneOn());
    auto published = awaitReports("whip_pub");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], (json{{"pub_ms", 0}, {"ttf", 0}}));

    // The RTMP states that follow the stop say nothing while WHIP is in use.
    socket()->report(YMLiveStateStopped);
    loop().runUntilIdle();
    EXPECT_TRUE(labelShowing("Online"));

    // Leaving ends the WHIP session and its resource on the server.
    leave();
    EXPECT_FALSE(whipSessionOpen());
    auto requests = transport->requestsTo("whip/session1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
}

// A screen that goes without its back button (its navigation stack dropped) still ends the WHIP
// session and its resource on the server.
TEST_F(StreamVCWhipPublishTest, AScreenGoneWithoutItsBackButtonEndsTheWhipSession) {
    openWhipLiveCamera();
    const auto connection = stack->lastPeerConnection();
    std::weak_ptr<StreamVC> gone = screen;
    navigation->setViewControllers({home}, false);
    screen.reset();
    loop().advance(10);  // short delayed steps hold the screen until they have run
    ASSERT_TRUE(gone.expired());

    EXPECT_TRUE(connection->isClosed());
    const auto requests = transport->requestsTo("whip/session1");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
}

// Taking over from RTMP must not end sound detection: a loud room still alerts the monitors.
TEST_F(StreamVCWhipPublishTest, SoundDetectionGoesOnWhileWhipPublishes) {
    parts.hearsTheMicrophone = true;
    acceptWhip();
    openPublishingScreen();
    ASSERT_EQ(parts.microphones.size(), 1u);
    const auto microphone = parts.microphones[0];
    // The microphone permission is answered off the main thread; the level recorder follows.
    ASSERT_TRUE(loop().runUntil([&] { return microphone->recorder() && microphone->levelTimer(); }, 5));
    applyTransport("webrtc");
    ASSERT_NE(camera()->whipSink, nullptr);
    ASSERT_EQ(socket()->stops, 1);
    postMqttInfo({{"audioMotion", 1}, {"webrtc_base", kWebrtcBase}, {"video_transport", "webrtc"}, {"hd", 1}});

    media::Microphone::shared().burst(0.2);
    loop().advance(0.2);
    const auto alerts = transport->requestsTo("send_push.php");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].query(), (std::map<std::string, std::string>{{"translationID", kCode}, {"message", "2"}}));
}

// Two publishing starts wait their 1 s (the screen's first and a rebuild's), the WHIP start waits for
// RTMP: the first start connects RTMP, WHIP takes over, and the second start then finds WHIP in
// charge: RTMP stays stopped, so the camera does not publish twice. Once WHIP ends, RTMP comes back.
TEST_F(StreamVCWhipPublishTest, AStartWaitingWhenWhipTakesOverLeavesRtmpStopped) {
    defaults().setString("rtmp", "qz_video_transport");
    acceptWhip();
    openScreen();
    loop().advance(0.5);
    // The camera's record turns HD on: the session is rebuilt and its start waits 1 s again.
    postMqttInfo({{"hd", 1}});
    ASSERT_TRUE(phone.journalHas("cam_restart_hd"));
    applyTransport("webrtc");
    ASSERT_TRUE(phone.journalHas("cam_whip_defer_rtmp"));
    loop().advance(0.5);
    ASSERT_EQ(parts.sockets.size(), 1u);
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    ASSERT_NE(camera()->whipSink, nullptr);
    ASSERT_EQ(socket()->stops, 1);

    loop().advance(0.5);
    EXPECT_EQ(parts.sockets.size(), 1u) << "a second RTMP publish beside WHIP";
    EXPECT_EQ(socket()->starts, 1);
    EXPECT_TRUE(whipSessionOpen());

    applyTransport("rtmp");
    loop().advance(1.0);
    ASSERT_EQ(parts.sockets.size(), 2u);
    EXPECT_EQ(socket()->starts, 1);
}

TEST_F(StreamVCWhipPublishTest, TheWishTurningFalseBringsRtmpBack) {
    openWhipLiveCamera();
    applyTransport("rtmp");
    EXPECT_FALSE(whipSessionOpen());
    EXPECT_EQ(camera()->whipSink, nullptr);
    EXPECT_TRUE(phone.journalHas("cam_whip_stop"));
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playAndRecord);
    loop().advance(1.0);
    ASSERT_EQ(parts.sockets.size(), 2u);
    EXPECT_EQ(socket()->starts, 1);
    // Nothing latched: the next "webrtc" starts WHIP again.
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 2u);
}

TEST_F(StreamVCWhipPublishTest, AFailureBringsRtmpBackAndLatchesUntilTheTransportChanges) {
    openWhipLiveCamera();
    stack->lastPeerConnection()->setConnectionState(rtc::PeerConnectionState::failed);
    loop().runUntilIdle();

    EXPECT_FALSE(whipSessionOpen());
    EXPECT_EQ(camera()->whipSink, nullptr);
    EXPECT_TRUE(phone.journalHas("cam_whip_fail_ice"));
    loop().advance(1.0);
    ASSERT_EQ(parts.sockets.size(), 2u);
    EXPECT_EQ(socket()->starts, 1);

    // The service hears of it at once, in the camera's info query.
    auto queries = infoQueries();
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries[0]["app_role"], "cam");
    EXPECT_EQ(queries[0]["app_webrtc"], "1");
    EXPECT_EQ(queries[0]["app_webrtc_fail"], "1");
    EXPECT_EQ(queries[0]["reason"], "ice");
    EXPECT_EQ(queries[0]["attempts"], "1");

    // The service still says "webrtc": the camera stays on RTMP.
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 1u);
    EXPECT_FALSE(whipSessionOpen());
    // Any other transport clears the latch; the next "webrtc" starts WHIP again.
    applyTransport("rtmp");
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 2u);
    EXPECT_TRUE(whipSessionOpen());
}

// Only a transport other than "webrtc" clears the latch: a record that changes the base does not.
TEST_F(StreamVCWhipPublishTest, OnlyATransportOtherThanWebrtcClearsTheLatch) {
    openWhipLiveCamera();
    stack->lastPeerConnection()->setConnectionState(rtc::PeerConnectionState::failed);
    loop().advance(1.0);  // RTMP publishes again
    postMqttInfo({{"webrtc_base", "https://other.zorvik.localhost:8889/live"}, {"hd", 1}});
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 1u);
    postMqttInfo({{"webrtc_base", kWebrtcBase}, {"video_transport", "anything"}, {"hd", 1}});
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 2u);
}

// A failure tells the service at once, in an info query that carries the distress suffix; the
// suffix goes out once per run of failures, and the poll before any failure carries none.
TEST_F(StreamVCWhipPublishTest, TwoFailuresWithoutASuccessTellTheServiceOnce) {
    settings().setUseUpdateInfoTimer(true);
    transport->respond("ABCD2345/whip", {.statusCode = 500});
    openPublishingScreen();
    loop().advance(10 - 1.0);  // the poll's first tick
    ASSERT_EQ(infoQueries().size(), 1u);
    EXPECT_EQ(infoQueries()[0].count("app_webrtc_fail"), 0u);
    transport->clear();
    transport->respond("ABCD2345/whip", {.statusCode = 500});
    applyTransport("webrtc");
    applyTransport("rtmp");
    applyTransport("webrtc");

    EXPECT_EQ(whipOffers(), 4u);  // one retry each
    auto events = phone.journal();
    EXPECT_EQ(std::count(events.begin(), events.end(), "cam_whip_fail_http"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "cam_whip_distress_http"), 1);
    // RTMP was never stopped, so it was not restarted either.
    EXPECT_EQ(parts.sockets.size(), 1u);
    auto queries = infoQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0]["attempts"], "1");
    EXPECT_EQ(queries[1].count("app_webrtc_fail"), 0u);
    auto distress = awaitReports("webrtc_fail");
    ASSERT_EQ(distress.size(), 1u);
    EXPECT_EQ(distress[0], (json{{"role", "cam"}, {"reason", "http"}, {"attempts", 1}}));
}

TEST_F(StreamVCWhipPublishTest, FailureReasons) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* event;
    };
    const std::vector<Case> cases = {
        {"no peer connection counts as no_sdk", [this] { stack->script().failPeerConnection = true; },
         "cam_whip_fail_no_sdk"},
        {"an answer leading with VP8",
         [this] {
             transport->respond("ABCD2345/whip",
                                  {.statusCode = 201, .body = rtc::FakeStack::answerFor(
                                                          rtc::FakeStack::defaultOfferSdp(true), false)});
         },
         "cam_whip_codec"},
    };
    openPublishingScreen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        applyTransport("rtmp");
        applyTransport("webrtc");
        EXPECT_FALSE(whipSessionOpen());
        EXPECT_TRUE(phone.journalHas(c.event));
        // Latched: the service's "webrtc" again makes no offer.
        const auto offers = whipOffers();
        applyTransport("webrtc");
        EXPECT_EQ(whipOffers(), offers);
        stack->script().failPeerConnection = false;
    }
}

TEST_F(StreamVCWhipPublishTest, ARecordBeforeRtmpPublishingStartsOnlyDefers) {
    defaults().setString("rtmp", "qz_video_transport");
    acceptWhip();
    openScreen();
    applyTransport("webrtc");
    EXPECT_TRUE(phone.journalHas("cam_whip_defer_rtmp"));
    EXPECT_EQ(whipOffers(), 0u);
    EXPECT_FALSE(whipSessionOpen());

    loop().advance(1.0);
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 1u);
    EXPECT_TRUE(whipSessionOpen());
}

// Putting an RTMP camera on WebRTC also rebuilds its session for HD, so the start finds RTMP
// restarting: it runs once RTMP connects, unless the wish went away meanwhile.
TEST_F(StreamVCWhipPublishTest, ADeferredStartRunsWhenRtmpConnects) {
    defaults().setString("rtmp", "qz_video_transport");
    acceptWhip();
    openScreen();
    applyTransport("webrtc");
    ASSERT_TRUE(phone.journalHas("cam_whip_defer_rtmp"));
    loop().advance(1.0);  // the publishing start waits 1 s
    applyTransport("rtmp");
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    EXPECT_EQ(whipOffers(), 0u) << "no longer wanted";

    const auto rebuilds = [&] {
        const auto events = phone.journal();
        return std::count(events.begin(), events.end(), "cam_restart_hd");
    };
    const auto rebuildsBefore = rebuilds();
    postMqttInfo({{"hd", 0}});  // HD off on RTMP: the session is rebuilt
    ASSERT_EQ(rebuilds(), rebuildsBefore + 1);
    applyTransport("webrtc");
    EXPECT_EQ(whipOffers(), 0u) << "RTMP restarting";
    loop().advance(1.0);  // the publishing start waits 1 s
    EXPECT_EQ(whipOffers(), 0u) << "RTMP publishes but has not connected";
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    EXPECT_EQ(whipOffers(), 1u);
    EXPECT_TRUE(whipSessionOpen());
}

TEST_F(StreamVCWhipPublishTest, TheQualityButtonStepsTheLevelsAndHeatCapsThem) {
    openWhipLiveCamera();
    waitForTheQRIntro();
    struct Step {
        std::function<void()> action;
        std::pair<int, double> cap;
        const char* title;
    };
    auto tap = [&] {
        loop().advance(1.0);
        ASSERT_TRUE(press(hdButton()));
    };
    auto heat = [&](sys::ThermalLevel level) {
        return [this, level] {
            sys::ThermalState::set(level);
            loop().runUntilIdle();
        };
    };
    // A record's level counts once the button's last change is more than 3 s old.
    auto recordLevel = [&](int level) {
        return [this, level] {
            loop().advance(3.1);
            postMqttInfo({{"hd_level", level}});
        };
    };
    const std::vector<Step> steps = {
        {tap, {2500000, 1.5}, "HD"},
        {tap, {4000000, 1.0}, "FHD"},
        {heat(sys::ThermalLevel::serious), {800000, 2.0}, "FHD"},
        {heat(sys::ThermalLevel::critical), {800000, 2.0}, "FHD"},
        {tap, {800000, 2.0}, "SD"},
        {tap, {800000, 2.0}, "HD"},
        {heat(sys::ThermalLevel::nominal), {2500000, 1.5}, "HD"},
        {recordLevel(0), {4000000, 1.0}, "FHD"},
        {recordLevel(7), {1000000, 2.0}, "SD"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steps[i].action();
        EXPECT_EQ(videoCap(), steps[i].cap);
        EXPECT_EQ(hdButton()->title(), steps[i].title);
    }
}

TEST_F(StreamVCWhipPublishTest, TheWhipMicrophoneIsOffWhileAMonitorTalksOrTheUserMutes) {
    openWhipLiveCamera();
    waitForTheQRIntro();
    talkCommand(1);
    EXPECT_EQ(players.size(), 1u);
    EXPECT_FALSE(whipMicrophoneOn());
    EXPECT_TRUE(phone.journalHas("cam_whip_talkmute_on"));

    press(microphoneButton());  // muted
    talkCommand(0);
    EXPECT_TRUE(phone.journalHas("cam_whip_talkmute_off"));
    EXPECT_FALSE(whipMicrophoneOn());
    press(microphoneButton());  // on again
    EXPECT_TRUE(whipMicrophoneOn());
}

TEST_F(StreamVCWhipPublishTest, WhipBecomingReadyDuringTalkBackStartsMuted) {
    acceptWhip();
    openPublishingScreen();
    talkCommand(1);
    applyTransport("webrtc");
    ASSERT_TRUE(whipSessionOpen());
    EXPECT_FALSE(whipMicrophoneOn());
    // Muted for the talk-back, not for good: its end gives the microphone back.
    talkCommand(0);
    EXPECT_TRUE(whipMicrophoneOn());
}

TEST_F(StreamVCWhipPublishTest, TheAudioProbeRunsOncePerInstallation) {
    defaults().setBool(true, CameraKey::kPushPrimerShownOnce);
    openPublishingScreen();
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    EXPECT_TRUE(defaults().boolForKey("qz_adm_probe_done"));
    EXPECT_TRUE(stack->peerConnections().empty());

    loop().advance(2);
    ASSERT_EQ(stack->peerConnections().size(), 1u);
    EXPECT_FALSE(stack->lastPeerConnection()->isClosed());
    loop().advance(1);
    // The fake camera has no probe of its own and answers at once.
    EXPECT_TRUE(stack->lastPeerConnection()->isClosed());
    EXPECT_TRUE(phone.journalHas("cam_adm_probe_skipped"));
    auto probe = awaitReports("adm_probe");
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe[0], (json{{"result", "skipped"}}));

    socket()->report(YMLiveStateConnected);
    loop().advance(2 + 1);
    EXPECT_EQ(stack->peerConnections().size(), 1u);
}

}  // namespace
