// Talk-back playback on the camera screen: the talk command chooses WHEP or the RTMP player, the
// camera acknowledges in its MQTT state, switches and falls back, stops on the stop command, the
// safety timer or leaving, keeps the loudspeaker route and checks its microphone afterwards.
#include "core/QZDiagnostics.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "core/link/StreamPathScheme.h"
#include "core/link/LinkNotifications.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "platform/media/AudioSession.h"
#include "tests/camera/screen/FakeTalkPlayer.h"
#include "tests/camera/screen/StreamVCFixture.h"

namespace {

using nlohmann::json;

// Fixture that records every talk player the screen creates. Helpers send talk commands, read the
// state the camera published and collect the reports sent to the service.
class StreamVCTalkTest : public StreamVCTest {
protected:
    void SetUp() override {
        StreamVCTest::SetUp();
        // Every player the screen asks for is kept, so a test can check earlier players after
        // later ones are made.
        talkPlayer = [this] {
            players.push_back(std::make_shared<FakeTalkPlayer>());
            return players.back();
        };
    }

    // A publishing camera whose MQTT link is up.
    void openConnectedCamera() {
        openPublishingScreen();
        // The open is completed and fixed bytes are delivered over the link. The writes so far are
        // then discarded, so published() starts empty.
        streams.last().completeOpen();
        streams.last().deliver(std::string{0x20, 0x02, 0x00, 0x00});
        loop().runUntilIdle();
        streams.last().takeWritten();
    }

    // A phone with the WebRTC stack and a WebRTC base; `whepAnswers` lets talk WHEP offers be
    // answered.
    void giveWebrtc(bool whepAnswers = true) {
        installWebrtcStack();
        qz_set_webrtc_base(kWebrtcBase);
        // Without registered answers, talk WHEP offers get no answer. The deadline tests rely on
        // this.
        if (whepAnswers) {
            transport->respond("_talk/whep", {.statusCode = 201, .body = rtc::FakeStack::answerFor(
                                                                    rtc::FakeStack::defaultOfferSdp(false))});
        }
    }

    void command(int talk, const std::string& proto) {
        base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttTalk, mqtt.get(),
                                                       {{"talk", talk}, {"server_ts", 1}, {"proto", proto}});
        // The command is posted directly, so the loop runs until it has been handled.
        loop().runUntilIdle();
    }

    // The state messages the camera published since the last call.
    std::string published() { return streams.last().takeWritten(); }

    std::vector<json> reportsOf(const std::string& kind) {
        std::vector<json> found;
        for (const auto& [name, payload] : phone.reports()) {
            if (name == kind) found.push_back(payload);
        }
        return found;
    }
    // Waits for the reports to reach the service (they go out on the diagnostics queue).
    std::vector<json> awaitReports(const std::string& kind, size_t count = 1) {
        QZDiagnostics::shared()->drain();
        loop().runUntil([&] { return reportsOf(kind).size() >= count; }, 5);
        return reportsOf(kind);
    }

    // Returns null before any player has been created.
    std::shared_ptr<FakeTalkPlayer> player() { return players.empty() ? nullptr : players.back(); }

    void switchProtocol(const std::string& first, const std::string& second, const std::string& journal,
                        const std::string& proto, const std::string& fallback);

    std::vector<std::shared_ptr<FakeTalkPlayer>> players;
};

TEST_F(StreamVCTalkTest, RtmpTalkBackPlaysAcknowledgesAndReportsOnStop) {
    openConnectedCamera();
    command(1, "rtmp");

    ASSERT_EQ(players.size(), 1u);
    // The address is the RTMP base, then the connect code followed by _talk.
    EXPECT_EQ(player()->address, std::string(kRtmpBase) + "/ABCD2345_talk");
    EXPECT_EQ(player()->reconnectWaitMs, 200);
    EXPECT_EQ(player()->bufferMs, 150);
    EXPECT_EQ(player()->maxBufferMs, 500);
    EXPECT_TRUE(player()->running);
    EXPECT_NE(published().find(R"("talk_play":1,"talk_proto":"rtmp")"), std::string::npos);
    EXPECT_TRUE(phone.journalHas("cam_talk_start"));

    // Until it plays every other event is a retry; the size event is not.
    loop().advance(0.5);
    // Before Playing, Connecting and Reconnecting count as the two retries, but VideoSize does
    // not. Buffering after Playing is not a retry either.
    for (int event : {media::kRtmpPlayerConnecting, media::kRtmpPlayerVideoSize, media::kRtmpPlayerReconnecting,
                      media::kRtmpPlayerPlaying, media::kRtmpPlayerBuffering, media::kRtmpPlayerPlaying}) {
        player()->send(event);
    }
    loop().runUntilIdle();
    EXPECT_TRUE(phone.journalHas("cam_talk_audio"));

    // Stopping at 0.5 + 1.5 s gives dur_ms 2000. ttf_ms is 500, when Playing arrived.
    loop().advance(1.5);
    command(0, "");
    EXPECT_FALSE(player()->running);
    auto state = published();
    EXPECT_NE(state.find(R"("online":1)"), std::string::npos);
    // Stopping keeps online 1 in the published state and drops the talk fields.
    EXPECT_EQ(state.find("talk_play"), std::string::npos);
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0], (json{{"dur_ms", 2000}, {"end", "signal"}, {"route_kicks", 0}, {"started", 1},
                               {"ttf_ms", 500}, {"retries", 2}, {"proto", "rtmp"}, {"fallback", ""}}));
    // The stopped player was let go: the next talk-back gets a player of its own.
    command(1, "rtmp");
    EXPECT_EQ(players.size(), 2u);
}

TEST_F(StreamVCTalkTest, AskedForWhipWithoutTheStackPlaysOverRtmp) {
    // A WebRTC base is set but no stack is installed, so a WHIP request plays over RTMP without
    // any WHEP offer.
    qz_set_webrtc_base(kWebrtcBase);
    openConnectedCamera();
    command(1, "whip");
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(transport->requestsTo("_talk/whep").empty());
    auto state = published();
    EXPECT_NE(state.find(R"("talk_proto":"rtmp")"), std::string::npos);
    EXPECT_EQ(state.find("talk_whep"), std::string::npos);  // monitors are told not to talk over WHIP
}

TEST_F(StreamVCTalkTest, WhepTalkBackPlaysAndRestoresTheCameraMicrophoneAfterwards) {
    giveWebrtc();
    openConnectedCamera();
    command(1, "whip");

    // Talk over WHEP uses the peer connection, so no RTMP player is created.
    EXPECT_TRUE(players.empty());
    ASSERT_EQ(transport->requestsTo("_talk/whep").size(), 1u);
    EXPECT_EQ(transport->requestsTo("_talk/whep")[0].url, std::string(kWebrtcBase) + "/ABCD2345_talk/whep");
    EXPECT_NE(published().find(R"("talk_play":1,"talk_proto":"whep","talk_whep":1)"), std::string::npos);
    EXPECT_TRUE(phone.journalHas("cam_talk_whep"));

    // The first inbound packets are the first audio.
    stack->lastPeerConnection()->setStats({{"in", "inbound-rtp", {{"packetsReceived", 3.0}}}});
    // The first statistics poll, at 100 ms, sees the packets, so ttf_ms is 100.
    loop().advance(0.3);

    command(0, "whip");
    EXPECT_TRUE(stack->lastPeerConnection()->isClosed());
    EXPECT_TRUE(phone.journalHas("cam_audio_restore"));
    // Stopping WHEP talk-back puts the audio session back to play-and-record for the camera's
    // microphone.
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playAndRecord);
    EXPECT_EQ(media::AudioSession::shared().categoryOptions(), 25u);
    // The microphone is restored a second time 1.5 s after the stop.
    loop().advance(1.5);
    EXPECT_TRUE(phone.journalHas("cam_audio_restore2"));
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["proto"], "whep");
    EXPECT_EQ(report[0]["started"], 1);
    EXPECT_EQ(report[0]["ttf_ms"], 100);  // the first statistics poll
    EXPECT_EQ(report[0]["fallback"], "");
}

TEST_F(StreamVCTalkTest, WhepThatMissesItsDeadlineFallsBackToRtmpAndCountsFromTheFirstStart) {
    giveWebrtc(false);
    // The answer is delayed 60 s, well past the 12 s deadline.
    transport->respond("_talk/whep", {.statusCode = 201, .body = "v=0", .delay = 60});
    openConnectedCamera();
    command(1, "whip");
    ASSERT_EQ(transport->requestsTo("_talk/whep").size(), 1u);

    // At 12 s the peer connection is closed and the RTMP player started instead.
    loop().advance(12);
    EXPECT_TRUE(stack->lastPeerConnection()->isClosed());
    ASSERT_EQ(players.size(), 1u);
    EXPECT_TRUE(player()->running);
    EXPECT_TRUE(phone.journalHas("cam_talk_fallback"));
    EXPECT_NE(published().find(R"("talk_proto":"rtmp")"), std::string::npos);

    player()->send(media::kRtmpPlayerPlaying);
    loop().advance(1);
    command(0, "");
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    // The duration counts from the first start: 12 + 1 = 13 s. Playing came at 12 s, so ttf_ms is
    // 12000.
    EXPECT_EQ(report[0]["dur_ms"], 13000);
    EXPECT_EQ(report[0]["ttf_ms"], 12000);
    EXPECT_EQ(report[0]["started"], 1);
    EXPECT_EQ(report[0]["proto"], "rtmp");
    EXPECT_EQ(report[0]["fallback"], "timeout");
}

TEST_F(StreamVCTalkTest, AnImmediateWhepFailureCountsAsNoSdk) {
    giveWebrtc();
    // The peer connection fails at once, so the player takes over with fallback no_sdk.
    stack->script().failPeerConnection = true;
    openConnectedCamera();
    command(1, "whip");
    EXPECT_EQ(players.size(), 1u);
    command(0, "");
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["fallback"], "no_sdk");
}

TEST_F(StreamVCTalkTest, ARepeatedStartOnlyRearmsTheSafetyStop) {
    openConnectedCamera();
    command(1, "rtmp");
    // The repeat at 100 s rearms the 180 s stop. At 279 s the player still runs, and at 280 s it
    // stops, giving dur_ms 280000.
    loop().advance(100);
    command(1, "rtmp");
    loop().advance(179);
    EXPECT_EQ(players.size(), 1u);
    EXPECT_TRUE(player()->running);
    loop().advance(1);
    EXPECT_FALSE(player()->running);
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["end"], "safety");
    EXPECT_EQ(report[0]["dur_ms"], 280000);
}

// The monitor starts with `first`, changes to `second` 2 s later and stops 1 s after that.
void StreamVCTalkTest::switchProtocol(const std::string& first, const std::string& second, const std::string& journal,
                                      const std::string& proto, const std::string& fallback) {
    giveWebrtc();
    openConnectedCamera();
    // The protocol changes at 2 s and stops at 3 s, so dur_ms is 3000. fallback records that the
    // monitor asked for the change.
    command(1, first);
    loop().advance(2);
    command(1, second);
    EXPECT_TRUE(phone.journalHas(journal));
    EXPECT_NE(published().find(R"("talk_proto":")" + proto + "\""), std::string::npos);
    loop().advance(1);
    command(0, "");
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["proto"], proto);
    EXPECT_EQ(report[0]["fallback"], fallback);
    EXPECT_EQ(report[0]["dur_ms"], 3000);
}

TEST_F(StreamVCTalkTest, TheMonitorTurningToWhipSwitchesToWhep) {
    switchProtocol("rtmp", "whip", "cam_talk_switch_rtmp_whep", "whep", "mon_whip");
    // The first RTMP player is stopped once WHEP takes over.
    EXPECT_FALSE(players[0]->running);
}

TEST_F(StreamVCTalkTest, TheMonitorTurningToRtmpSwitchesToThePlayer) {
    switchProtocol("whip", "rtmp", "cam_talk_switch_whep_rtmp", "rtmp", "mon_rtmp");
    EXPECT_TRUE(phone.journalHas("cam_audio_restore"));
}

TEST_F(StreamVCTalkTest, AStopWhileNothingPlaysDoesNothing) {
    openConnectedCamera();
    // With nothing playing, the stop publishes no state. Three seconds on there is still no report
    // and no microphone check.
    command(0, "rtmp");
    EXPECT_EQ(published(), "");
    loop().advance(3);
    QZDiagnostics::shared()->drain();
    loop().runUntilIdle();
    EXPECT_TRUE(reportsOf("talk_play").empty());
    EXPECT_FALSE(phone.journalHas("cam_audio_dead_after_talk"));
}

TEST_F(StreamVCTalkTest, WithoutAConnectCodeNothingStarts) {
    openConnectedCamera();
    // The connect code is cleared after the link is up, so only the missing code stops the talk
    // commands.
    defaults().setString("", DefaultsKey::kOneCodePerDevice);
    giveWebrtc();
    command(1, "whip");
    command(1, "rtmp");
    EXPECT_TRUE(players.empty());
    EXPECT_TRUE(transport->requestsTo("_talk/whep").empty());
    EXPECT_EQ(published(), "");
}

TEST_F(StreamVCTalkTest, AHeadsetIsOverriddenToTheLoudspeakerAtMostEightTimes) {
    openConnectedCamera();
    command(1, "rtmp");
    auto& audio = media::AudioSession::shared();
    EXPECT_TRUE(StreamTalkSpeakerRoute::qzAudioOutputIsSpeaker());
    // Ten plug and unplug cycles. The route is forced back to the loudspeaker for only the first
    // 8.
    for (int plug = 0; plug < 10; ++plug) {
        audio.setHeadsetConnected(true);
        loop().runUntilIdle();
        audio.setHeadsetConnected(false);
        loop().runUntilIdle();
    }
    audio.setHeadsetConnected(true);
    // After the eighth override the headset keeps the output.
    loop().advance(3);
    EXPECT_FALSE(StreamTalkSpeakerRoute::qzAudioOutputIsSpeaker());
    EXPECT_TRUE(phone.journalHas("cam_talk_route_spk"));

    command(0, "");
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["route_kicks"], 8);
}

TEST_F(StreamVCTalkTest, AMicrophoneThatStaysSilentAfterTalkBackIsReported) {
    openConnectedCamera();
    command(1, "rtmp");
    command(0, "");
    loop().advance(3);
    EXPECT_TRUE(phone.journalHas("cam_audio_dead_after_talk"));
    auto report = awaitReports("cam_audio_dead_after_talk");
    ASSERT_EQ(report.size(), 1u);
    // The PCM count has not moved since before talk-back, so delta is 0 and the microphone is
    // reported as dead.
    auto count = YMLiveSession::qzAudioPcmCount();
    EXPECT_EQ(report[0], (json{{"before", count}, {"at_stop", count}, {"after", count}, {"delta", 0}, {"proto", "rtmp"}}));
}

// Talk-back's timers as a table: each row arms one and checks that it has not fired 0.1 s
// before its seconds and has fired at them.
TEST_F(StreamVCTalkTest, TalkBackTimersFireAtTheirSeconds) {
    giveWebrtc(false);
    // Answers talk WHEP offers after the given delay: 60 s outlasts the 12 s deadline, and 0
    // answers at once.
    const auto whepAnswers = [this](double after) {
        transport->respond("_talk/whep", {.statusCode = 201,
                                          .body = rtc::FakeStack::answerFor(rtc::FakeStack::defaultOfferSdp(false)),
                                          .delay = after});
    };
    auto& audio = media::AudioSession::shared();
    const auto stopped = [this] { return !player()->running; };
    // Each row gives a name, the seconds, a set-up that arms the timer and a check that it has
    // fired.
    expectTimersFireAtTheirSeconds({
        {"safety stop after a start", 180,
         [this] {
             openConnectedCamera();
             command(1, "rtmp");
         },
         stopped},
        {"safety stop counted again from a repeated start", 180,
         [this] {
             openConnectedCamera();
             command(1, "rtmp");
             loop().advance(100);
             command(1, "rtmp");
         },
         stopped},
        {"WHEP talk-back given up for RTMP", 12,
         [this, whepAnswers] {
             whepAnswers(60);
             openConnectedCamera();
             command(1, "whip");
         },
         [this] { return phone.journalHas("cam_talk_fallback"); }},
        {"microphone restarted once more after WHEP talk-back", 1.5,
         [this, whepAnswers] {
             whepAnswers(0);
             openConnectedCamera();
             command(1, "whip");
             command(0, "");
         },
         [this] { return phone.journalHas("cam_audio_restore2"); }},
        {"microphone checked after a stop", 3,
         [this] {
             openConnectedCamera();
             command(1, "rtmp");
             command(0, "");
         },
         [this] { return phone.journalHas("cam_audio_dead_after_talk"); }},
        // A headset that the override could not beat while the category was taken by someone else:
        // once it is free, only the route timer tries again.
        {"loudspeaker route checked again", 1,
         [this, &audio] {
             // The shared audio session is reset first, so headset and category state from earlier
             // rows does not carry over.
             audio.resetForTesting();
             openConnectedCamera();
             audio.setCategory(media::AudioSessionCategory::playback, 0);
             // While the category is refused, the override cannot move the headset route back to
             // the loudspeaker.
             audio.setCategoryRefusal(1);
             audio.setHeadsetConnected(true);
             loop().runUntilIdle();
             command(1, "rtmp");
             ASSERT_FALSE(StreamTalkSpeakerRoute::qzAudioOutputIsSpeaker());
             // The refusal is lifted, so the next route-timer retry succeeds.
             audio.setCategoryRefusal(0);
         },
         [] { return StreamTalkSpeakerRoute::qzAudioOutputIsSpeaker(); }},
    });
}

TEST_F(StreamVCTalkTest, LeavingTheScreenEndsTalkBack) {
    openConnectedCamera();
    command(1, "rtmp");
    // Leaving stops the player and reports the end as screen_exit.
    leave();
    EXPECT_FALSE(player()->running);
    auto report = awaitReports("talk_play");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0]["end"], "screen_exit");
    // Commands after leaving start nothing.
    command(1, "rtmp");
    EXPECT_EQ(players.size(), 1u);
}

TEST_F(StreamVCTalkTest, TheMicrophoneChecksAfterTalkBackHoldTheScreenOnlyWeakly) {
    giveWebrtc();
    openConnectedCamera();
    // The start-up steps that hold the screen have run by 10 s, so only the talk-back checks could
    // still hold it.
    loop().advance(10);  // the screen's own start-up steps, which hold it, have run
    command(1, "whip");
    ASSERT_EQ(transport->requestsTo("_talk/whep").size(), 1u);
    command(0, "whip");  // the microphone is checked again 1.5 s and 3 s later
    leave();
    loop().advance(ui::NavigationController::kTransitionDuration);

    // Once the last shared pointer is dropped, the pending 1.5 s and 3 s checks must neither keep
    // the screen alive nor run.
    std::weak_ptr<StreamVC> released = screen;
    screen.reset();
    EXPECT_TRUE(released.expired());
    loop().advance(3);
    EXPECT_FALSE(phone.journalHas("cam_audio_restore2"));
    EXPECT_FALSE(phone.journalHas("cam_audio_dead_after_talk"));
}

}  // namespace
