// WHEP playback on the fake WebRTC stack: start, first frame and size, failures before and after a
// picture, the freeze watch, restarts and transport steering by the camera's record.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "platform/base/Clock.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "tests/monitor/WatchVCRtcFixture.h"

namespace {

using nlohmann::json;
using WatchVCWhepTest = WatchVCRtcTest;

TEST_F(WatchVCWhepTest, TheScreenPlaysOverWhepAndGoesLiveOnTheFirstFrame) {
    openScreen();
    EXPECT_TRUE(screen->qzUseWebRtc());
    EXPECT_TRUE(phone.journalHas("mon_transport_webrtc"));
    EXPECT_FALSE(player->isRunning());
    ASSERT_TRUE(sessionOpen());
    const auto offers = http->requestsTo("/ABCD2345/whep");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].url, std::string(kWebrtcBase) + "/ABCD2345/whep");
    EXPECT_TRUE(phone.journalHas("mon_whep_ready"));
    ASSERT_TRUE(screen->qzRtcVideoView());
    EXPECT_EQ(screen->qzRtcVideoView()->superview(), screen->playerView());
    EXPECT_TRUE(spinner()->isAnimating());

    deliverFrame();
    EXPECT_TRUE(screen->didStartPlaying());
    EXPECT_FALSE(screen->playerView()->isHidden());
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_FALSE(showsWaitingText());
}

TEST_F(WatchVCWhepTest, TheSoundFollowsTheMonitorsMute) {
    openScreen();
    deliverFrame();
    auto audio = pc()->remoteAudioTrack();
    ASSERT_TRUE(audio);
    // The first view of a camera is muted; the sound button toggles.
    EXPECT_FALSE(audio->isEnabled());
    pressInPanel(soundButton());
    EXPECT_TRUE(audio->isEnabled());
    pressInPanel(soundButton());
    EXPECT_FALSE(audio->isEnabled());
}

// The WebRTC stack owns the audio session while WHEP plays: the end of a phone call does not put
// it back to playback.
TEST_F(WatchVCWhepTest, WhepKeepsTheSessionFromThePlaybackUpkeep) {
    auto& session = media::AudioSession::shared();
    session.resetForTesting();
    openScreen();
    ASSERT_TRUE(sessionOpen());
    session.setCategory(media::AudioSessionCategory::playAndRecord, 0);
    session.beginInterruption();
    session.endInterruption(true);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.journalHas("mon_audio_interrupt_end"));
    EXPECT_EQ(session.category(), media::AudioSessionCategory::playAndRecord);
    session.resetForTesting();
}

// The view's loading starts the transport and its appearing starts it again.
TEST_F(WatchVCWhepTest, StartingAgainLeavesTheRunningSessionAlone) {
    openScreen();
    EXPECT_TRUE(phone.journalHas("mon_transport_webrtc"));
    EXPECT_EQ(stack->peerConnections().size(), 1u) << "one session, left alone by the second start";
    EXPECT_FALSE(pc()->isClosed());
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 1u);
    EXPECT_FALSE(player->isRunning());
}

TEST_F(WatchVCWhepTest, AFailureBeforeAnyPictureArmsTheStallDeadlineAndTheHlsValve) {
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(screen->qzWhepFailReason(), "http");
    EXPECT_TRUE(phone.journalHas("mon_whep_fail_http"));
    EXPECT_TRUE(phone.journalHas("mon_whep_fallback"));
    // Nothing ever played: the deadline gives up at 6 s, and the valve opens HLS at 20 s.
    loop().advance(6 - 0.1);
    EXPECT_FALSE(phone.journalHas("mon_stall_nostream"));
    loop().advance(0.1);
    EXPECT_TRUE(phone.journalHas("mon_stall_nostream"));
    loop().advance(20 - 6);
    EXPECT_TRUE(screen->qzHlsPlayer());
}

TEST_F(WatchVCWhepTest, AFailureAfterAPictureArmsOnlyTheStallDeadline) {
    qz_set_hls_base(kHlsBase);
    openScreen();
    deliverFrame();
    failConnection();
    EXPECT_EQ(screen->qzWhepFailReason(), "ice");
    EXPECT_FALSE(sessionOpen());
    EXPECT_FALSE(phone.journalHas("mon_whep_fallback"));
    // The failure restarts nothing by itself; the stall deadline does, 6 s later.
    loop().advance(6 - 0.1);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 1u);
    loop().advance(0.1);
    loop().advance(1);
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_TRUE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 2u);
    // No HLS valve: at 20 s after the failure, before recovery gives up at 24 s, no HLS plays.
    loop().advance(20 - 7 + 0.1);
    EXPECT_FALSE(screen->qzHlsPlayer());
}

TEST_F(WatchVCWhepTest, ANegotiationThatHangsFailsWithTimeoutAfterTwelveSeconds) {
    answerWhep(30);
    openScreen();
    loop().advance(12 - 0.1);
    EXPECT_TRUE(sessionOpen());
    loop().advance(0.2);
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(screen->qzWhepFailReason(), "timeout");
}

// An answer without a usable ICE candidate is accepted and then connects nowhere: no picture ever
// comes. The deadline holds until the first picture, so the screen falls back as after a failed
// WHEP instead of staying black for as long as it is watched.
TEST_F(WatchVCWhepTest, AnAnswerThatNeverBringsAPictureFallsBackAtTwelveSeconds) {
    answerWhep();
    openScreen();
    ASSERT_TRUE(phone.journalHas("mon_whep_ready"));
    loop().advance(12 - 0.1);
    EXPECT_TRUE(sessionOpen());
    EXPECT_FALSE(phone.journalHas("mon_whep_fallback"));
    loop().advance(0.2);
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(screen->qzWhepFailReason(), "timeout");
    EXPECT_TRUE(phone.journalHas("mon_whep_fallback"));
}

// The session WebRTC played fails just as the camera's record moves the screen to RTMP.
TEST_F(WatchVCWhepTest, AFailureWhileRtmpPlaysIsIgnored) {
    openScreen();
    deliverFrame();
    const auto whep = pc();
    recordArrives({{"video_transport", "rtmp"}});
    whep->setConnectionState(rtc::PeerConnectionState::failed);
    loop().runUntilIdle();
    ASSERT_TRUE(player->isRunning());
    EXPECT_TRUE(screen->qzWhepFailReason().empty());
    EXPECT_FALSE(phone.journalHas("mon_whep_fail_ice"));
    loop().advance(30);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
}

// The watch ticks every 2 s; the tick that finds the last frame 4 s old arms the 6 s stall
// deadline, so recovery restarts 10 s after the last frame, never earlier.
TEST_F(WatchVCWhepTest, TheFreezeWatchArmsTheDeadlineOnlyForAPictureThatStopped) {
    openScreen();
    // Negotiated but no frame yet: the watch waits (a deadline armed at its first tick would have
    // given up by 10 s).
    loop().advance(5 * 2.0);
    EXPECT_FALSE(phone.journalHas("mon_stall_nostream"));

    deliverFrame();
    // The frame marked the picture alive: the deadline waits 4 s from it, not from the watch's start.
    loop().advance(4 + 6 - 0.1);
    EXPECT_FALSE(phone.journalHas("mon_stall_nostream"));
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_TRUE(sessionOpen());
    loop().advance(0.1);
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_FALSE(sessionOpen());
}

// The camera's record asks for a restart.
TEST_F(WatchVCWhepTest, ARestartStopsAtOnceAndStartsOneSecondLater) {
    openScreen();
    deliverFrame();
    const auto first = pc();
    pushRecord({{"restart", "1"}});
    EXPECT_TRUE(first->isClosed());
    EXPECT_EQ(http->requestsTo("/whep/s1").size(), 1u);
    loop().advance(1 - 0.1);
    EXPECT_EQ(pc(), first);
    loop().advance(0.1);
    ASSERT_NE(pc(), first);
    EXPECT_TRUE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 2u);

    // In the background the delayed start does nothing (kicks come at most every 8 s).
    loop().advance(8);
    pushRecord({{"restart", "1"}});
    ASSERT_FALSE(sessionOpen());
    ui::Application::shared().enterBackground();
    loop().advance(1);
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 2u);
}

TEST_F(WatchVCWhepTest, TheStoredTransportAndBaseSteerTheRunningScreen) {
    struct Case {
        const char* name;
        json record;
        bool startsWebRtc;
        bool expectWebRtc;
        std::vector<std::string> journal;
    } cases[] = {
        {"rtmp asked while WebRTC plays", {{"video_transport", "rtmp"}}, true, false,
         {"mon_transport_set_rtmp", "mon_transport_to_rtmp", "mon_transport_rtmp"}},
        {"webrtc asked while RTMP plays", {{"video_transport", "webrtc"}}, false, true,
         {"mon_transport_set_webrtc", "mon_transport_to_webrtc", "mon_transport_webrtc", "mon_whep_ready"}},
        {"agreeing transport", {{"video_transport", "webrtc"}}, true, true, {}},
        {"a base alone switches nothing", {{"webrtc_base", "http://rtc2.zorvik.localhost:8889/live"}}, true, true,
         {"mon_webrtcbase_set"}},
        {"the base cleared with the transport", {{"webrtc_base", ""}, {"video_transport", "webrtc"}}, true, true,
         {"mon_webrtcbase_clear"}},
        {"not text", {{"video_transport", 7}}, true, false, {"mon_transport_set_rtmp", "mon_transport_to_rtmp", "mon_transport_rtmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qz_set_webrtc_base(kWebrtcBase);
        qz_set_video_transport(c.startsWebRtc ? "webrtc" : "rtmp");
        openScreen();
        ASSERT_EQ(screen->qzUseWebRtc(), c.startsWebRtc);
        const auto before = phone.journal().size();
        recordArrives(c.record);
        loop().runUntilIdle();
        const auto all = phone.journal();
        const std::vector<std::string> added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        EXPECT_EQ(added, c.journal);
        // A cleared base is derived from the RTMP base again, so WebRTC stays possible.
        EXPECT_EQ(screen->qzUseWebRtc(), c.expectWebRtc);
        EXPECT_EQ(player->isRunning(), !c.expectWebRtc);
        EXPECT_EQ(sessionOpen(), c.expectWebRtc);
    }
}

// Records keep arriving while another screen covers the monitor, in the background and while the
// screen leaves: no start that comes on its own (the restart kick, the start 1 s after it, a
// transport switch, the return from the background) plays the camera there. A covered screen
// chooses afresh when it shows again.
TEST_F(WatchVCWhepTest, NoWhepOrRtmpStartsUnderACoverInTheBackgroundOrAfterTheScreenLeft) {
    struct Change {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"covered", [this] { navigation->pushViewController(std::make_shared<ui::ViewController>(), false); }},
        {"torn down", [this] { navigation->popToRootViewController(false); }},
        {"background", [] { ui::Application::shared().enterBackground(); }},
    };
    const auto record = [](json fields) {
        return [fields](WatchVC&) { recordArrives(fields); };
    };
    const auto backAndForth = [](WatchVC&) {
        ui::Application::shared().enterBackground();
        ui::Application::shared().becomeActive();
    };
    struct Road {
        const char* name;
        bool startsWebRtc;
        std::function<void(WatchVC&)> start;
        bool changeFirst;
        bool showsWebRtcAfterwards;
        bool endsTheBackground = false;
    } roads[] = {
        {"restart kick", true, record({{"restart", "1"}}), true, true},
        {"start 1 s after a kick", true, record({{"restart", "1"}}), false, true},
        {"switch to RTMP", true, record({{"video_transport", "rtmp"}}), true, false},
        {"switch to RTMP on the way", true, record({{"video_transport", "rtmp"}}), false, false},
        {"switch to WebRTC", false, record({{"video_transport", "webrtc"}}), true, true},
        {"switch to WebRTC on the way", false, record({{"video_transport", "webrtc"}}), false, true},
        {"return from the background over WebRTC", true, backAndForth, true, true, true},
        {"return from the background over RTMP", false, backAndForth, true, false, true},
    };
    for (const auto& change : changes) {
        for (const auto& road : roads) {
            // Coming back ends the background change itself: there the picture rightly starts.
            if (road.endsTheBackground && std::string(change.name) == "background") continue;
            SCOPED_TRACE(std::string(change.name) + ", " + road.name);
            qz_set_video_transport(road.startsWebRtc ? "webrtc" : "rtmp");
            openScreen();
            if (road.startsWebRtc) deliverFrame();
            else playLive();
            loop().advance(10);  // the last kick lies far enough back
            const auto offers = http->requestsTo("/ABCD2345/whep").size();
            const auto starts = player->startCount();

            if (road.changeFirst) change.apply();
            road.start(*screen);
            if (!road.changeFirst) change.apply();
            loop().advance(3);
            EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), offers);
            EXPECT_FALSE(sessionOpen());
            EXPECT_EQ(player->startCount(), starts);
            EXPECT_FALSE(player->isRunning());

            if (std::string(change.name) == "covered") {
                navigation->popViewController(false);
                loop().runUntilIdle();
                EXPECT_EQ(screen->qzUseWebRtc(), road.showsWebRtcAfterwards);
                EXPECT_EQ(sessionOpen(), road.showsWebRtcAfterwards);
                EXPECT_EQ(player->isRunning(), !road.showsWebRtcAfterwards);
            }
            navigation->popToRootViewController(false);
            loop().advance(1);
            ui::Application::shared().becomeActive();
            loop().runUntilIdle();
        }
    }
}

// A switch skipped under a cover is made once: the records that keep coming meanwhile neither
// journal nor schedule it again, and the screen plays the asked transport when it shows again.
TEST_F(WatchVCWhepTest, ASwitchSkippedUnderACoverIsNotRepeatedByLaterRecords) {
    qz_set_webrtc_base(kWebrtcBase);
    qz_set_video_transport("rtmp");
    openScreen();
    playLive();
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    loop().runUntilIdle();
    for (int record = 0; record < 3; ++record) {
        recordArrives({{"video_transport", "webrtc"}});
        loop().runUntilIdle();
        QZDiagnostics::journal("test_between_records");  // the journal folds repeats in a row
    }
    const auto events = phone.journal();
    EXPECT_EQ(std::count(events.begin(), events.end(), "mon_transport_to_webrtc"), 1);
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 0u);

    navigation->popViewController(false);
    loop().runUntilIdle();
    EXPECT_TRUE(screen->qzUseWebRtc());
    EXPECT_TRUE(sessionOpen());
    EXPECT_FALSE(player->isRunning());
}

TEST_F(WatchVCWhepTest, ASwitchClearsTheFailureRunAndClosesTheValve) {
    // The online check of each give-up: whether it told the service of WebRTC's distress, and
    // with how many give-ups.
    const auto lastDistress = [this] {
        auto query = http->requestsTo("get_info.php").back().query();
        return query["app_webrtc_fail"] + "/" + query["attempts"];
    };
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    ASSERT_TRUE(phone.journalHas("mon_whep_fallback"));
    loop().advance(6);  // the stall deadline gives up: a failure run, reported to the service
    ASSERT_EQ(screen->qzWhepFailCount(), 1);
    ASSERT_EQ(lastDistress(), "1/1");
    recordArrives({{"video_transport", "rtmp"}});
    loop().runUntilIdle();
    EXPECT_EQ(screen->qzWhepFailCount(), 0);
    EXPECT_TRUE(screen->qzWhepFailReason().empty());
    EXPECT_TRUE(screen->qzRtcVideoView()->isHidden());
    EXPECT_TRUE(player->isRunning());
    // The valve closed: the 20 s of the first arming pass and no HLS plays.
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());
    EXPECT_FALSE(phone.journalHas("mon_hls_valve_on"));

    // Back on WebRTC the next give-up starts a new run, told to the service again from one.
    steerTransport("webrtc");
    loop().advance(6);
    EXPECT_EQ(lastDistress(), "1/1");
}

TEST_F(WatchVCWhepTest, LeavingTheScreenEndsTheSession) {
    openScreen();
    ASSERT_TRUE(sessionOpen());
    press(screen->backButton());
    loop().advance(1);  // the animated pop ends and lets the screen go
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/whep/s1").size(), 1u);
    loop().advance(30);
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 1u);
}

// WHEP playback goes with the screen: the window closes while the picture plays, so the screen
// never leaves its stack, and only its going can stop the session.
TEST_F(WatchVCWhepTest, AScreenLetGoStopsItsSession) {
    openScreen();
    deliverFrame();
    ASSERT_TRUE(sessionOpen());
    window.reset();
    navigation.reset();
    const std::weak_ptr<WatchVC> weak = screen;
    screen.reset();
    ASSERT_TRUE(weak.expired());
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/whep/s1").size(), 1u);
}

// The start 1 s after a restart the camera asked for holds the screen only weakly.
TEST_F(WatchVCWhepTest, APendingRestartDoesNotHoldTheScreen) {
    openScreen();
    pushRecord({{"restart", "1"}});
    ASSERT_TRUE(phone.journalHas("mon_restart_kick"));
    window.reset();
    navigation.reset();
    const std::weak_ptr<WatchVC> weak = screen;
    screen.reset();
    ASSERT_TRUE(weak.expired());
    loop().advance(1);
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 1u);
}

}  // namespace
