// Picture in picture on the system's stand-in window and the fake WebRTC stack: the HLS and WHEP
// forms, the start refusals, the waits and guards of a start, and the stop notice.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/AppKeys.h"
#include "core/QZDiagnostics.h"
#include "core/link/QZPip.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PixelBuffer.h"
#include "platform/net/FakeTransport.h"
#include "platform/rtc/FakeStack.h"
#include "platform/media/VideoFrame.h"
#include "platform/system/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/SampleBufferDisplayLayer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ManualClockTest.h"

namespace {

using nlohmann::json;
using ui::PictureInPictureController;

constexpr const char* kPipCode = "ABCD2345";
constexpr const char* kHlsBase = "http://stream.zorvik.localhost:8888";
constexpr const char* kWebrtcBase = "http://stream.zorvik.localhost:8889/live";

class QZPipTest : public ManualClockTest {
public:
    // Runs before each test and again inside the case loops after `TearDown`, so it empties both
    // record vectors itself. System version 16.4 lets both forms past the door; the refusal cases
    // show that 13.7 stops HLS and 14.8 stops WHEP. The WHEP route answers 201 with the fake
    // stack's answer to its default offer and a `Location` for the session.
    void SetUp() override {
        doneCalls.clear();
        notices.clear();
        dataRoot = fresh_phone::install("pip-test");
        base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        net::Transport::setDefault(http);
        QZRtc::installStack(stack);
        sys::Device::current().setSystemVersion("16.4");
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
        http->respond("/ABCD2345/whep", {.statusCode = 201,
                                         .body = rtc::FakeStack::answerFor(rtc::FakeStack::defaultOfferSdp(true)),
                                         .headers = {{"Location", "/live/ABCD2345/whep/p1"}}});
        // Each `kPipDidStop` notice's `userInfo` is kept in order, so tests compare the whole
        // list, e.g. one `{code, restore}` object per close.
        base::NotificationCenter::defaultCenter().addObserver(
            this, AppNotification::kPipDidStop, nullptr, nullptr,
            [this](const base::Notification& notification) { notices.push_back(notification.userInfo); });
    }

    // Mirrors `SetUp`. The observer is removed by the same `this` key, the stack is uninstalled,
    // and the phone's data folder is deleted after the base teardown.
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        window.reset();
        QZRtc::installStack(nullptr);
        ManualClockTest::TearDown();
        std::filesystem::remove_all(dataRoot);
    }

    static std::shared_ptr<QZPip> pip() { return QZPip::shared(); }
    // Appends each `ok` the start reports, so a test checks both the count and the order of calls,
    // e.g. `{true, false}` when a second start is refused.
    QZPip::Done recordDone() {
        return [this](bool ok) { doneCalls.push_back(ok); };
    }
    // Running the loop until idle lets answers that are only queued arrive before the test checks
    // anything.
    void startHls(bool muted = false) {
        pip()->startForCode(kPipCode, kHlsBase, muted, recordDone());
        loop().runUntilIdle();
    }
    void startWhep(bool muted = false) {
        pip()->startWebRtcForCode(kPipCode, kWebrtcBase, muted, recordDone());
        loop().runUntilIdle();
    }
    // Feeds the remote video track of the most recent peer connection, so a WHEP start must come
    // first. Timestamps grow by 33'000'000 per call: the first frame carries 33'000'000, the
    // second 66'000'000.
    void deliverFrame() {
        auto frame = std::make_shared<media::VideoFrame>(media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 48), 0,
                                                       ++frames * 33'000'000);
        stack->lastPeerConnection()->remoteVideoTrack()->deliverFrame(frame);
        loop().runUntilIdle();
    }
    // Collects, across every body posted to `metrics_report.php`, the payload of each diagnostics
    // entry whose kind matches. A body that is not a JSON object is skipped rather than thrown on.
    // An entry with no payload gives a JSON null.
    std::vector<json> reportsOf(const std::string& kind) const {
        std::vector<json> payloads;
        for (const auto& request : http->requestsTo("metrics_report.php")) {
            const auto report = json::parse(request.body, nullptr, false);
            if (!report.is_object() || !report.contains("diagnostics")) continue;
            for (const auto& entry : report["diagnostics"]) {
                if (entry.value("kind", "") == kind) payloads.push_back(json::parse(entry.value("payload", "null")));
            }
        }
        return payloads;
    }
    // Drains the diagnostics first so that events still queued reach the journal file. Then it
    // looks for a line equal to `event`.
    bool journalHas(const std::string& event) const {
        QZDiagnostics::shared()->drain();
        for (const auto& line : journalEventsIn(QZDiagnostics::journalPath())) {
            if (line == event) return true;
        }
        return false;
    }
    // Checks that every piece a start creates is gone, including the host view's place in the
    // window.
    void expectIdle() {
        EXPECT_TRUE(pip()->activeCode().empty());
        EXPECT_FALSE(pip()->controller());
        EXPECT_FALSE(pip()->hostView());
        EXPECT_FALSE(pip()->whep());
        EXPECT_TRUE(window->subviews().empty());
    }

    std::string dataRoot;
    std::shared_ptr<net::FakeTransport> http = net::FakeTransport::create();
    std::shared_ptr<rtc::FakeStack> stack = rtc::FakeStack::create();
    std::shared_ptr<ui::Window> window;
    std::vector<bool> doneCalls;
    std::vector<json> notices;
    // Counts delivered frames so that each frame's timestamp is larger than the last.
    int64_t frames = 0;
};

// A muted HLS start whose window can start at once reports `true` without any clock advance. The
// host view is a nearly transparent 2×2 view at (8,120) on the key window.
TEST_F(QZPipTest, OverHlsTheWindowStartsAsSoonAsItIsPossible) {
    startHls(true);
    EXPECT_EQ(doneCalls, std::vector<bool>{true});
    EXPECT_EQ(pip()->activeCode(), kPipCode);
    ASSERT_TRUE(pip()->controller());
    EXPECT_TRUE(pip()->controller()->isPictureInPictureActive());
    ASSERT_TRUE(pip()->hostView());
    EXPECT_EQ(pip()->hostView()->superview(), window);
    EXPECT_EQ(pip()->hostView()->frame(), (ui::Rect{8, 120, 2, 2}));
    EXPECT_DOUBLE_EQ(pip()->hostView()->alpha(), 0.02);
    EXPECT_EQ(pip()->player()->url(), std::string(kHlsBase) + "/live/ABCD2345/index.m3u8");
    EXPECT_TRUE(pip()->player()->isMuted());
    EXPECT_TRUE(journalHas("mon_pip_start"));
    EXPECT_TRUE(reportsOf("mon_pip_result").empty());  // reports belong to the WHEP form

    // A second start, for this or another camera, is refused and leaves the window alone.
    pip()->startWebRtcForCode("WXYZ6789", kWebrtcBase, false, recordDone());
    // The refused second start answers `false` at once, without a loop run, while the first camera
    // stays active.
    EXPECT_EQ(doneCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(pip()->activeCode(), kPipCode);
}

// Each case sets up one condition that must make a start fail. A `TearDown`/`SetUp` pair then
// restores the system version, the support flag, the window and the stack script before the next
// case.
TEST_F(QZPipTest, StartsThatCannotWorkAreRefusedAtTheDoor) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool webRtc;
        std::string code;
    } cases[] = {
        {"HLS on iOS 13", [] { sys::Device::current().setSystemVersion("13.7"); }, false, kPipCode},
        {"WHEP on iOS 14", [] { sys::Device::current().setSystemVersion("14.8"); }, true, kPipCode},
        {"no picture in picture", [] { PictureInPictureController::setSupported(false); }, false, kPipCode},
        {"no code", [] {}, true, ""},
        {"no key window", [this] { window.reset(); ui::Application::shared().resetForTesting(); }, false, kPipCode},
        {"WHEP session fails at once", [this] { stack->script().failPeerConnection = true; }, true, kPipCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        doneCalls.clear();
        if (c.webRtc) {
            pip()->startWebRtcForCode(c.code, kWebrtcBase, false, recordDone());
        } else {
            pip()->startForCode(c.code, kHlsBase, false, recordDone());
        }
        // Advances 11 s, one past the 10 s after which a WHEP start without a picture gives up, so
        // any later second `done` call would show. Exactly one `false` is expected.
        loop().advance(10 + 1);
        EXPECT_EQ(doneCalls, std::vector<bool>{false});
        EXPECT_TRUE(pip()->activeCode().empty());
        EXPECT_FALSE(pip()->controller());
        EXPECT_FALSE(pip()->hostView());
        // The "no key window" case drops the window, so there are no subviews to check.
        if (window) {
            EXPECT_TRUE(window->subviews().empty());
        }
        TearDown();
        SetUp();
    }
    // Empty bases too.
    pip()->startForCode(kPipCode, "", false, recordDone());
    pip()->startWebRtcForCode(kPipCode, "", false, recordDone());
    EXPECT_EQ(doneCalls, (std::vector<bool>{false, false}));
}

// With possibility off, checks run every 0.6 s. The first is at 0, and eight more intervals put
// the ninth at 4.8 s. At 4.7 s nothing is reported yet; by 4.9 s the start has given up with
// `false` and torn everything down.
TEST_F(QZPipTest, AWindowThatNeverBecomesPossibleGivesUpAfterNineChecks) {
    PictureInPictureController::setPossible(false);
    startHls();
    loop().advance(0.6 * 8 - 0.1);
    EXPECT_TRUE(doneCalls.empty());
    EXPECT_EQ(pip()->activeCode(), kPipCode);
    loop().advance(0.2);
    EXPECT_EQ(doneCalls, std::vector<bool>{false});
    expectIdle();
}

// A return request gives `restore` true and a plain close gives false, each with exactly one
// notice. Starting again in the same test works because the stop leaves the state idle.
TEST_F(QZPipTest, TheStopNoticeTellsWhetherThePersonAskedToReturn) {
    struct Case {
        bool personReturns;
        bool restore;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restore);
        notices.clear();
        startHls();
        auto controller = pip()->controller();
        if (c.personReturns) {
            controller->personRequestsReturn();
        } else {
            controller->personCloses();
        }
        loop().runUntilIdle();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], (json{{"code", kPipCode}, {"restore", c.restore}}));
        expectIdle();
        EXPECT_TRUE(journalHas("mon_pip_stop"));
    }
}

// With a silent start answer, stopping before the window shows calls neither `done` nor the stop
// notice. Advancing 10 s shows that no timer left behind revives it.
TEST_F(QZPipTest, StoppingBeforeTheWindowShowedTearsDownQuietly) {
    PictureInPictureController::setStartAnswer(PictureInPictureController::StartAnswer::silent);
    startHls();
    pip()->stop();
    loop().advance(10);
    expectIdle();
    EXPECT_TRUE(doneCalls.empty());
    EXPECT_TRUE(notices.empty());
    // A delayed attempt of a torn-down start is harmless.
    pip()->tryStartAttempt(3);
    expectIdle();

    // A running window is asked to stop and says so.
    PictureInPictureController::setStartAnswer(PictureInPictureController::StartAnswer::starts);
    // Once the window has really started, `stop` produces a notice as a close would.
    startHls();
    pip()->stop();
    loop().runUntilIdle();
    EXPECT_EQ(notices.size(), 1u);
    expectIdle();
}

// Over WHEP no start request is made before a picture arrives, and the remote audio stays disabled
// until then. Advancing 1.5 s before the first frame yields `first_frame_ms` 1500 in the single
// result report. The audio is enabled afterwards because this start is not muted.
TEST_F(QZPipTest, OverWhepTheWindowWaitsForTheFirstPictureOnItsLayer) {
    startWhep(false);
    ASSERT_TRUE(pip()->whep());
    ASSERT_TRUE(pip()->sampleLayer());
    EXPECT_EQ(pip()->sampleLayer()->videoGravity(), ui::VideoGravity::resizeAspect);  // aspect-fit
    EXPECT_EQ(pip()->activeCode(), kPipCode);
    EXPECT_EQ(pip()->controller()->startRequests(), 0);
    EXPECT_TRUE(doneCalls.empty());
    EXPECT_FALSE(stack->lastPeerConnection()->remoteAudioTrack()->isEnabled());

    loop().advance(1.5);
    deliverFrame();
    EXPECT_EQ(pip()->sampleLayer()->enqueuedCount(), 1u);
    EXPECT_EQ(doneCalls, std::vector<bool>{true});
    EXPECT_TRUE(stack->lastPeerConnection()->remoteAudioTrack()->isEnabled());
    const auto results = reportsOf("mon_pip_result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (json{{"possible", 1}, {"attempts", 0}, {"whep_ready", 1}, {"first_frame_ms", 1500},
                                {"stage", "possible"}}));

    // The sample-buffer content is live: from 0 without end, never paused.
    auto& controller = *pip()->controller();
    // The window treats the content as live: a range with infinite duration and a playback that
    // never reports paused.
    EXPECT_TRUE(std::isinf(pip()->timeRangeForPlayback(controller).duration));
    EXPECT_FALSE(pip()->isPlaybackPaused(controller));
}

// With a muted start, the audio track stays disabled even after the window has started on the
// first frame.
TEST_F(QZPipTest, AMutedMonitorKeepsTheWindowSilent) {
    startWhep(true);
    deliverFrame();
    EXPECT_EQ(doneCalls, std::vector<bool>{true});
    EXPECT_FALSE(stack->lastPeerConnection()->remoteAudioTrack()->isEnabled());
}

// Each case fails a WHEP start at one stage and expects the last result report to name that stage
// with `possible` 0. `doneBefore` marks the case where the window had already started, so `done`
// was `true` and no `false` follows.
TEST_F(QZPipTest, AWhepStartGivesUpAtTheStageThatFailed) {
    struct Case {
        const char* stage;
        std::function<void(QZPipTest&)> run;
        bool doneBefore;
    } cases[] = {
        {"no_frame", [](QZPipTest& t) { t.loop().advance(10); }, false},
        {"start_silent",
         [](QZPipTest& t) {
             PictureInPictureController::setStartAnswer(PictureInPictureController::StartAnswer::silent);
             t.deliverFrame();
             t.loop().advance(5);
         },
         false},
        {"avkit_err_7",
         [](QZPipTest& t) {
             PictureInPictureController::setStartAnswer(PictureInPictureController::StartAnswer::fails, 7);
             t.deliverFrame();
         },
         false},
        {"whep_fail",
         [](QZPipTest& t) {
             t.stack->lastPeerConnection()->setConnectionState(rtc::PeerConnectionState::failed);
             t.loop().runUntilIdle();
         },
         false},
        {"whep_fail",
         [](QZPipTest& t) {
             t.deliverFrame();
             t.stack->lastPeerConnection()->setConnectionState(rtc::PeerConnectionState::failed);
             t.loop().runUntilIdle();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        startWhep();
        // The session is kept before the failure so it can be checked as dead after the teardown
        // has cleared `whep()`.
        const auto session = pip()->whep();
        c.run(*this);
        // done runs once: false, unless the window had already started.
        EXPECT_EQ(doneCalls, std::vector<bool>{c.doneBefore});
        const auto results = reportsOf("mon_pip_result");
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back()["stage"], c.stage);
        EXPECT_EQ(results.back()["possible"], 0);
        EXPECT_TRUE(session->isDead());
        expectIdle();
        // A window that was showing is closed, and says so like any other close.
        if (c.doneBefore) {
            EXPECT_EQ(notices, (std::vector<json>{{{"code", kPipCode}, {"restore", false}}}));
        } else {
            EXPECT_TRUE(notices.empty());
        }
        TearDown();
        SetUp();
    }
}

// A silent answer to the single start request makes the HLS start give up between 4.9 and 5.1 s.
// No stop notice is sent because the window never showed.
TEST_F(QZPipTest, AnHlsStartTheSystemNeverAnswersGivesUpAfterFiveSeconds) {
    PictureInPictureController::setStartAnswer(PictureInPictureController::StartAnswer::silent);
    startHls();
    EXPECT_EQ(pip()->controller()->startRequests(), 1);
    loop().advance(4.9);
    EXPECT_TRUE(doneCalls.empty());
    EXPECT_EQ(pip()->activeCode(), kPipCode);
    loop().advance(0.2);
    EXPECT_EQ(doneCalls, std::vector<bool>{false});
    expectIdle();
    EXPECT_TRUE(notices.empty());
}

}  // namespace
