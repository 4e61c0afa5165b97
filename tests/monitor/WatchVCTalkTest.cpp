// Push-to-talk on the fake WebRTC stack and a live session over fake parts: the transport choice,
// the WHIP fallback and its latch, the warm RTMP publisher, the start and stop signals, the
// camera's acknowledgement and volume, and the report at the release.
#include <gtest/gtest.h>

#include <atomic>

#include "camera/publish/LiveTalkSession.h"
#include "core/link/LinkNotifications.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "tests/camera/publish/session/SessionFakes.h"
#include "tests/monitor/WatchVCRtcFixture.h"
#include "tests/monitor/WatchVCTimerRows.h"
#include "tests/support/Press.h"

namespace {

using nlohmann::json;

class FakeMicrophone : public AudioCapturing {
public:
    void setDelegate(std::weak_ptr<YMAudioCaptureDelegate>) override {}
    bool running() const override { return running_; }
    void setRunning(bool running) override { running_ = running; }
    void qzRestartUnit() override { ++restarts; }
    int restarts = 0;

private:
    bool running_ = false;
};

// The start and stop signals: (enabled, proto) of each "send_talk.php".
using Signals = std::vector<std::pair<std::string, std::string>>;

class WatchVCTalkTest : public WatchVCRtcTest {
public:
    void SetUp() override {
        WatchVCRtcTest::SetUp();
        qz_set_video_transport("rtmp");
        grantMicrophone();
        answerTalkWhip();
        talkSessions = fakeTalkSession;
        openScreen();
    }

    // The camera's talk WHIP endpoint accepts the monitor's offer (after `delay` seconds).
    void answerTalkWhip(double delay = 0) {
        http->respond("/ABCD2345_talk/whip",
                      {.statusCode = 201,
                       .body = rtc::FakeStack::answerFor(rtc::FakeStack::defaultOfferSdp(false)),
                       .headers = {{"Location", "/live/ABCD2345_talk/whip/t1"}},
                       .delay = delay});
    }

    // The screen's talk publisher is made of fake parts.
    WatchTalk::SessionMaker fakeTalkSession = [this] {
        auto factories = parts.factories();
        factories.audioCapture = [this](const auto&, bool) {
            microphones.push_back(std::make_shared<FakeMicrophone>());
            return microphones.back();
        };
        ++sessionsMade;
        return LiveTalkSession::create(factories);
    };

    void TearDown() override {
        finger.reset();  // a finger still down holds the button, and so the screen
        WatchVCRtcTest::TearDown();
    }

    void grantMicrophone() {
        auto& audio = media::AudioSession::shared();
        audio.resetForTesting();
        audio.setRecordPermissionAnswer(true);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        audio.requestRecordPermission([answered](bool) { *answered = true; });
        loop().runUntil([answered] { return answered->load(); }, 5);
    }

    // A finger held on the talk button, the panel opened first when the button lies in its closed
    // part; it lifts on the button, beside it (outside) or is cancelled.
    void press() {
        const auto& talk = *screen->recordVoiceButton();
        if (!ui::reachesCentre(*window, talk)) openPanel();
        finger = std::make_unique<ui::TouchSequence>(window);
        EXPECT_TRUE(ui::reachesCentre(*window, talk)) << ui::whyUnreachable(*window, talk);
        EXPECT_TRUE(finger->begin(ui::centreIn(*window, talk)));
        loop().runUntilIdle();
    }
    void release(unsigned event = ui::ControlEvent::touchUpInside) {
        const auto& talk = *screen->recordVoiceButton();
        if (event == ui::ControlEvent::touchCancel) {
            finger->cancel();
        } else {
            const ui::Point centre = ui::centreIn(*window, talk);
            finger->end(event == ui::ControlEvent::touchUpInside ? centre
                                                                 : ui::Point{centre.x, centre.y - 3 * talk.bounds().height()});
        }
        finger.reset();
        loop().runUntilIdle();
    }
    std::unique_ptr<ui::TouchSequence> finger;
    Signals signals(size_t from = 0) const {
        Signals out;
        const auto requests = http->requestsTo("send_talk.php");
        for (size_t i = from; i < requests.size(); ++i) {
            const auto& request = requests[i];
            auto query = request.query();
            EXPECT_EQ(query["code"], kCode);
            out.emplace_back(query["enabled"], query["proto"]);
        }
        return out;
    }
    // The talk status the person reads above the panel, empty when none shows.
    std::string statusText() const {
        for (const char* status : {"Hold to talk…", "Speak now", "Update the camera app to use talk"}) {
            if (phone.showsText(status)) return status;
        }
        return "";
    }
    bool statusBlinks() const {
        const auto shown = views::labelsShowing(*screen->view(), statusText());
        return !shown.empty() && shown.front()->layer().animation("qzTalkBlink").has_value();
    }
    // The talk button pulses while the press talks.
    bool talkButtonPulses() const { return screen->recordVoiceButton()->layer().animation("qzTalkPulse").has_value(); }
    // The press fell back from WHIP: the WHIP session is gone and RTMP's start signal followed.
    bool fellBackToRtmp() {
        const auto sent = signals();
        return !sessionOpen() && sent.size() >= 2 &&
               Signals(sent.end() - 2, sent.end()) == Signals{{"1", "whip"}, {"1", "rtmp"}};
    }

    SessionParts parts;
    std::vector<std::shared_ptr<FakeMicrophone>> microphones;
    int sessionsMade = 0;
    size_t startsBefore = 0;
    size_t coldBefore = 0;
};

TEST_F(WatchVCTalkTest, ACameraWithoutWhepPlaybackHearsTheMonitorOverRtmp) {
    // The monitor's sound is on, so the press silences the player and the release brings it back.
    ::press(soundButton());
    loop().runUntilIdle();
    ASSERT_FALSE(soundMuted());
    press();
    EXPECT_TRUE(talkButtonPulses());
    ASSERT_EQ(parts.sockets.size(), 1u);
    EXPECT_EQ(parts.sockets[0]->starts, 1);
    EXPECT_EQ(http->requestsTo("_talk/whip").size(), 0u);
    EXPECT_EQ(signals(), (Signals{{"1", "rtmp"}}));
    EXPECT_FLOAT_EQ(player->volume, 0.0f);
    EXPECT_EQ(statusText(), "Hold to talk…");

    loop().advance(0.25);
    parts.sockets[0]->report(2);  // connected
    loop().advance(0.75);
    release();
    EXPECT_EQ(signals(), (Signals{{"1", "rtmp"}, {"0", ""}}));
    EXPECT_EQ(parts.sockets[0]->stops, 1);
    EXPECT_EQ(statusText(), "");
    EXPECT_FALSE(talkButtonPulses());
    const auto reports = phone.reportsOf("talk_pub");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["dur_ms"], 1000);
    EXPECT_EQ(reports[0]["acked"], 0);
    EXPECT_EQ(reports[0]["pub_ms"], 250);
    EXPECT_EQ(reports[0]["warm"], 0);
    EXPECT_EQ(reports[0]["proto"], "rtmp");
    EXPECT_EQ(reports[0]["fallback"], "");
    EXPECT_TRUE(phone.journalHas("mon_talk_pub"));
    // The monitor's own sound comes back through the player's restart.
    loop().advance(0.35);
    EXPECT_FLOAT_EQ(player->volume, 1.0f);
    EXPECT_TRUE(player->isRunning());
}

// While the person talks the talk publisher owns the audio session: the end of a phone call does
// not put it back to playback.
TEST_F(WatchVCTalkTest, TalkingKeepsTheSessionFromThePlaybackUpkeep) {
    auto& session = media::AudioSession::shared();
    press();
    ASSERT_TRUE(talkButtonPulses());
    // The talk publisher records: play-and-record, as its microphone needs it.
    session.setCategory(media::AudioSessionCategory::playAndRecord, 0);
    const auto journalled = phone.journal().size();
    session.beginInterruption();
    session.endInterruption(true);
    loop().runUntilIdle();
    const auto events = phone.journal();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(journalled), events.end()),
              std::vector<std::string>{"mon_audio_interrupt_end"});
    EXPECT_EQ(session.category(), media::AudioSessionCategory::playAndRecord);
}

TEST_F(WatchVCTalkTest, AShortPressEndsWithTheHintInsteadOfAReport) {
    struct Case {
        double held;
        bool report;
    } cases[] = {{0.3004, false}, {0.3014, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        const auto before = phone.reportsOf("talk_pub").size();
        press();
        loop().advance(c.held);
        release(ui::ControlEvent::touchUpOutside);
        EXPECT_EQ(phone.reportsOf("talk_pub").size(), before + (c.report ? 1 : 0));
        EXPECT_EQ(views::showsText(*screen->view(), "Hold the button to talk"), !c.report);
        loop().advance(3);
    }
    // Both presses still signalled start and stop.
    EXPECT_EQ(signals().size(), 4u);
}

TEST_F(WatchVCTalkTest, TheRtmpPublisherStaysWarmForSixtySeconds) {
    press();
    loop().advance(1);
    release(ui::ControlEvent::touchCancel);
    loop().advance(60 - 1);
    press();
    loop().advance(1);
    release();
    EXPECT_EQ(sessionsMade, 1);
    ASSERT_EQ(phone.reportsOf("talk_pub").size(), 2u);
    EXPECT_EQ(phone.reportsOf("talk_pub")[1]["warm"], 1);

    loop().advance(60);
    EXPECT_TRUE(phone.journalHas("mon_talk_cold"));
    press();
    loop().advance(1);
    release();
    EXPECT_EQ(sessionsMade, 2);
    EXPECT_EQ(phone.reportsOf("talk_pub")[2]["warm"], 0);
}

TEST_F(WatchVCTalkTest, ACameraThatPlaysWhepIsTalkedToOverWhip) {
    pushState({{"talk_whep", 1}});
    press();
    ASSERT_TRUE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/ABCD2345_talk/whip").size(), 1u);
    EXPECT_EQ(signals(), (Signals{{"1", "whip"}}));
    EXPECT_TRUE(phone.journalHas("mon_talk_rec_cat"));
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playAndRecord);

    pushState({{"talk_whep", 1}, {"talk_proto", "whep"}});
    loop().advance(0.9 + 0.1);
    EXPECT_TRUE(sessionOpen());
    EXPECT_EQ(signals(), (Signals{{"1", "whip"}}));

    release();
    EXPECT_FALSE(sessionOpen());
    EXPECT_EQ(http->requestsTo("/whip/t1").size(), 1u);  // the resource is deleted
    EXPECT_EQ(phone.reportsOf("talk_pub").back()["proto"], "whip");
    EXPECT_EQ(phone.reportsOf("talk_pub").back()["fallback"], "");
    EXPECT_EQ(media::AudioSession::shared().category(), media::AudioSessionCategory::playback);
    EXPECT_EQ(phone.reportsOf("mon_audio_restore").back()["was_whip"], 1);

    // The next press over RTMP restarts the microphone unit, once.
    pushState({{"talk_whep", 0}});
    press();
    release();
    press();
    release();
    ASSERT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones[0]->restarts, 1);
}

TEST_F(WatchVCTalkTest, WhipGivesWayToRtmpForTheRestOfTheScreen) {
    struct Case {
        const char* name;
        std::function<void(WatchVCTalkTest&)> during;
        const char* reason;
        Signals signals;
    } cases[] = {
        {"the start fails at once", [](WatchVCTalkTest& t) { t.stack->script().failPeerConnection = true; }, "no_sdk",
         {{"1", "rtmp"}, {"1", "rtmp"}}},
        {"the camera never confirms", [](WatchVCTalkTest& t) { t.loop().advance(0.9); },
         "no_whep_ack", {{"1", "whip"}, {"1", "rtmp"}}},
        {"the camera plays over RTMP",
         [](WatchVCTalkTest& t) { t.pushState({{"talk_whep", 1}, {"talk_proto", "rtmp"}}); }, "cam_rtmp",
         {{"1", "whip"}, {"1", "rtmp"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScreen();
        const auto signalsBefore = signals().size();
        stack->script().failPeerConnection = false;
        pushState({{"talk_whep", 1}});
        const bool failsAtOnce = std::string(c.reason) == "no_sdk";
        if (failsAtOnce) c.during(*this);
        press();
        if (!failsAtOnce) c.during(*this);
        EXPECT_FALSE(sessionOpen());
        EXPECT_EQ(signals(signalsBefore), c.signals);
        loop().advance(1);
        release();
        EXPECT_EQ(phone.reportsOf("talk_pub").back()["fallback"], c.reason);

        // Latched: the camera's WHEP playback no longer matters on this screen.
        stack->script().failPeerConnection = false;
        pushState({{"talk_whep", 1}});
        const auto whipPosts = http->requestsTo("_talk/whip").size();
        press();
        EXPECT_EQ(signals().back(), (Signals::value_type{"1", "rtmp"}));
        EXPECT_EQ(http->requestsTo("_talk/whip").size(), whipPosts);
        release();
    }
}

TEST_F(WatchVCTalkTest, TheCameraAcknowledgesOncePerPress) {
    pushState({{"talk_play", 1}});  // not held: nothing
    EXPECT_EQ(statusText(), "");

    press();
    pushState({{"talk_play", 1}});
    EXPECT_EQ(statusText(), "Speak now");
    EXPECT_TRUE(statusBlinks());
    pushState({{"talk_play", 1}});
    loop().advance(5);
    EXPECT_EQ(statusText(), "Speak now");
    release();
    EXPECT_EQ(phone.reportsOf("talk_pub").back()["acked"], 1);

    // Without an acknowledgement the press goes on, with a hint to update the camera.
    press();
    loop().advance(5);
    EXPECT_TRUE(talkButtonPulses());
    EXPECT_EQ(statusText(), "Update the camera app to use talk");
    EXPECT_FALSE(statusBlinks());
    release();
    EXPECT_EQ(phone.reportsOf("talk_pub").back()["acked"], 0);
}

TEST_F(WatchVCTalkTest, AMutedCameraIsPointedOutOncePerPress) {
    struct Case {
        double volume;
        size_t warnings;
    } cases[] = {{0.1, 1}, {0.15, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        const auto before = phone.reportsOf("talk_cam_muted").size();
        press();
        pushState({{"talk_play", 1}, {"vol", c.volume}});
        pushState({{"vol", c.volume}});
        pushState({{"vol", c.volume}});
        const auto after = phone.reportsOf("talk_cam_muted");
        ASSERT_EQ(after.size(), before + c.warnings);
        if (c.warnings) {
            EXPECT_DOUBLE_EQ(after.back()["vol"].get<double>(), 0.1);
            EXPECT_TRUE(views::showsText(*screen->view(), "Camera volume is off — turn it up on the camera device"));
        }
        release();
        loop().advance(5 + 1);
    }
}

TEST_F(WatchVCTalkTest, WithoutTheMicrophoneThePressOnlyAsks) {
    media::AudioSession::shared().resetForTesting();
    press();
    EXPECT_FALSE(talkButtonPulses());
    EXPECT_EQ(statusText(), "");
    EXPECT_TRUE(signals().empty());
    EXPECT_EQ(sessionsMade, 0);
}

TEST_F(WatchVCTalkTest, LeavingTheScreenEndsTalking) {
    press();
    ::press(screen->backButton());
    loop().advance(1);  // the animated pop ends and lets the screen go
    EXPECT_FALSE(talkButtonPulses());
    EXPECT_EQ(signals(), (Signals{{"1", "rtmp"}, {"0", ""}}));
    EXPECT_TRUE(phone.journalHas("mon_talk_cold"));
}

TEST_F(WatchVCTalkTest, TalkTimersFireAtTheirSeconds) {
    using Row = WatchVCTimerRow<WatchVCTalkTest>;
    // A press over WHIP whose negotiation the camera's endpoint answers after `answerDelay` seconds.
    const auto pressOverWhip = [](WatchVCTalkTest& t, double answerDelay) {
        t.answerTalkWhip(answerDelay);
        t.openScreen();
        t.pushState({{"talk_whep", 1}});
        t.press();
        ASSERT_TRUE(t.sessionOpen());
    };
    const Row rows[] = {
        {"WHIP negotiation deadline", 3,
         [&pressOverWhip](WatchVCTalkTest& t) {
             pressOverWhip(t, 30);
             // The camera confirms WHEP playback, so only the negotiation's deadline is left.
             t.pushState({{"talk_whep", 1}, {"talk_proto", "whep"}});
         },
         [](WatchVCTalkTest& t) { return t.fellBackToRtmp(); }},
        {"camera's WHIP confirmation", 0.9, [&pressOverWhip](WatchVCTalkTest& t) { pressOverWhip(t, 0); },
         [](WatchVCTalkTest& t) { return t.fellBackToRtmp(); }},
        {"camera's acknowledgement", 5,
         [](WatchVCTalkTest& t) {
             t.openScreen();
             t.press();
         },
         [](WatchVCTalkTest& t) { return t.statusText() == "Update the camera app to use talk"; }},
        {"RTMP publisher kept warm", 60,
         [](WatchVCTalkTest& t) {
             t.openScreen();
             t.press();
             t.release();
             t.coldBefore = t.phone.journalCount("mon_talk_cold");
         },
         [](WatchVCTalkTest& t) { return t.phone.journalCount("mon_talk_cold") == t.coldBefore + 1; }},
        {"player restart after a press", 0.35,
         [](WatchVCTalkTest& t) {
             t.openScreen();
             t.press();
             t.release();
             t.startsBefore = t.player->startCount();
         },
         [](WatchVCTalkTest& t) { return t.player->startCount() == t.startsBefore + 1; }},
        // The toast fades in (0.2 s), stays 5 s and fades out (0.3 s).
        {"camera-muted warning", 0.2 + 5 + 0.3,
         [](WatchVCTalkTest& t) {
             t.openScreen();
             t.press();
             t.pushState({{"talk_play", 1}, {"vol", 0.1}});
             ASSERT_TRUE(views::showsText(*t.screen->view(), "Camera volume is off — turn it up on the camera device"));
         },
         [](WatchVCTalkTest& t) {
             return !views::showsText(*t.screen->view(), "Camera volume is off — turn it up on the camera device");
         }},
    };
    expectTimersFireAtTheirSeconds<WatchVCTalkTest>(*this, rows);
}

// Every state message of the camera tells whether it plays talk over WHEP: one without the field
// says it does not.
TEST_F(WatchVCTalkTest, AStateMessageWithoutTalkWhepTalksOverRtmp) {
    pushState({{"talk_whep", 1}});
    pushState({{"online", 1}});
    press();
    EXPECT_TRUE(http->requestsTo("_talk/whip").empty());
    EXPECT_EQ(signals(), (Signals{{"1", "rtmp"}}));
    release();
}

}  // namespace
