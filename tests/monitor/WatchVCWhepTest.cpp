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
    ASSERT_TRUE(screen->qzWhep());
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
    ASSERT_TRUE(screen->qzWhep());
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
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 1u);
    EXPECT_FALSE(player->isRunning());
}

TEST_F(WatchVCWhepTest, AFailureBeforeAnyPictureArmsTheStallDeadlineAndTheHlsValve) {
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    EXPECT_FALSE(screen->qzWhep());
    EXPECT_EQ(screen->qzWhepFailReason(), "http");
    EXPECT_TRUE(phone.journalHas("mon_whep_fail_http"));
    EXPECT_TRUE(phone.journalHas("mon_whep_fallback"));
    EXPECT_TRUE(screen->qzStallTimer());
    EXPECT_TRUE(screen->qzHlsValveTimer());
}

TEST_F(WatchVCWhepTest, AFailureAfterAPictureArmsOnlyTheStallDeadline) {
    qz_set_hls_base(kHlsBase);
    openScreen();
    deliverFrame();
    failConnection();
    EXPECT_EQ(screen->qzWhepFailReason(), "ice");
    EXPECT_FALSE(screen->qzWhep());
    EXPECT_TRUE(screen->qzStallTimer());
    EXPECT_FALSE(screen->qzHlsValveTimer());
    EXPECT_FALSE(phone.journalHas("mon_whep_fallback"));
    // The failure restarts nothing by itself; the stall deadline does.
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 1u);
    loop().advance(6);
    loop().advance(1);
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_TRUE(screen->qzWhep());
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), 2u);
}

TEST_F(WatchVCWhepTest, ANegotiationThatHangsFailsWithTimeoutAfterTwelveSeconds) {
    answerWhep(30);
    openScreen();
    loop().advance(12 - 0.1);
    EXPECT_TRUE(screen->qzWhep());
    loop().advance(0.2);
    EXPECT_FALSE(screen->qzWhep());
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
    EXPECT_TRUE(screen->qzWhep());
    EXPECT_FALSE(phone.journalHas("mon_whep_fallback"));
    loop().advance(0.2);
    EXPECT_FALSE(screen->qzWhep());
    EXPECT_EQ(screen->qzWhepFailReason(), "timeout");
    EXPECT_TRUE(phone.journalHas("mon_whep_fallback"));
}

TEST_F(WatchVCWhepTest, AFailureWhileRtmpPlaysIsIgnored) {
    qz_set_video_transport("rtmp");
    openScreen();
    screen->qzWhepFail("ice");
    loop().runUntilIdle();
    EXPECT_TRUE(screen->qzWhepFailReason().empty());
    EXPECT_FALSE(screen->qzStallTimer());
    EXPECT_FALSE(phone.journalHas("mon_whep_fail_ice"));
}

TEST_F(WatchVCWhepTest, TheFreezeWatchArmsTheDeadlineOnlyForAPictureThatStopped) {
    openScreen();
    // Negotiated but no frame yet: the watch waits.
    loop().advance(3 * 2.0);
    EXPECT_FALSE(screen->qzStallTimer());

    deliverFrame();
    loop().advance(2.0);
    EXPECT_FALSE(screen->qzStallTimer());

    // The frame marked the picture alive: the deadline waits 4 s from it, not from the watch's start.
    loop().advance(1.9);
    EXPECT_FALSE(screen->qzStallTimer());
    loop().advance(0.1);  // 4 s without a frame
    EXPECT_TRUE(screen->qzStallTimer());
}

TEST_F(WatchVCWhepTest, ARestartStopsAtOnceAndStartsOneSecondLater) {
    openScreen();
    const auto first = screen->qzWhep();
    screen->qzWhepRestart();
    EXPECT_FALSE(screen->qzWhep());
    EXPECT_TRUE(first->isDead());
    EXPECT_FALSE(screen->qzFreezeTimer());
    loop().advance(1);
    ASSERT_TRUE(screen->qzWhep());
    EXPECT_NE(screen->qzWhep(), first);

    // In the background the delayed start does nothing.
    screen->qzWhepRestart();
    ui::Application::shared().enterBackground();
    loop().advance(1);
    EXPECT_FALSE(screen->qzWhep());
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
        EXPECT_EQ(screen->qzWhep() != nullptr, c.expectWebRtc);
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
            EXPECT_FALSE(screen->qzWhep());
            EXPECT_EQ(player->startCount(), starts);
            EXPECT_FALSE(player->isRunning());

            if (std::string(change.name) == "covered") {
                navigation->popViewController(false);
                loop().runUntilIdle();
                EXPECT_EQ(screen->qzUseWebRtc(), road.showsWebRtcAfterwards);
                EXPECT_EQ(screen->qzWhep() != nullptr, road.showsWebRtcAfterwards);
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
    EXPECT_NE(screen->qzWhep(), nullptr);
    EXPECT_FALSE(player->isRunning());
}

TEST_F(WatchVCWhepTest, ASwitchClearsTheFailureRunAndClosesTheValve) {
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    ASSERT_TRUE(screen->qzHlsValveTimer());
    loop().advance(6);  // the stall deadline gives up: a failure run, reported to the service
    ASSERT_EQ(screen->qzWhepFailCount(), 1);
    ASSERT_TRUE(screen->qzWhepDistressSent());
    ASSERT_TRUE(screen->qzHlsValveTimer());
    recordArrives({{"video_transport", "rtmp"}});
    loop().runUntilIdle();
    EXPECT_FALSE(screen->qzHlsValveTimer());
    EXPECT_EQ(screen->qzWhepFailCount(), 0);
    EXPECT_FALSE(screen->qzWhepDistressSent());
    EXPECT_TRUE(screen->qzWhepFailReason().empty());
    EXPECT_TRUE(screen->qzRtcVideoView()->isHidden());
    EXPECT_TRUE(player->isRunning());
    // A valve timer could not have started HLS under RTMP either.
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());
}

TEST_F(WatchVCWhepTest, LeavingTheScreenEndsTheSession) {
    openScreen();
    const auto session = screen->qzWhep();
    press(screen->backButton());
    loop().advance(1);  // the animated pop ends and lets the screen go
    EXPECT_TRUE(session->isDead());
    EXPECT_FALSE(screen->qzWhep());
    EXPECT_EQ(http->requestsTo("/whep/s1").size(), 1u);
}

// WHEP playback goes with the screen: a session still playing stops when the screen is let go,
// and a restart still pending holds the screen only weakly.
TEST_F(WatchVCWhepTest, AScreenLetGoStopsItsSessionAndIsNotHeldByAPendingRestart) {
    openScreen();
    screen->qzWhepRestart();
    navigation->popToRootViewController(false);
    loop().runUntilIdle();
    // Started after the teardown, so only the screen's going can stop it.
    screen->qzWhepStart();
    const auto session = screen->qzWhep();
    ASSERT_TRUE(session);
    const auto offers = http->requestsTo("/ABCD2345/whep").size();
    const std::weak_ptr<WatchVC> weak = screen;
    screen.reset();
    ASSERT_TRUE(weak.expired());
    EXPECT_TRUE(session->isDead());
    loop().advance(1);
    EXPECT_EQ(http->requestsTo("/ABCD2345/whep").size(), offers);
}

}  // namespace
