// The camera switch and its frame gate, on the manual clock: which frames are held back, when the
// gate opens and the switch settles, queued requests, delayed steps of older switches, the
// geometry check and the torch.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "camera/detect/CaptureKeys.h"
#include "camera/publish/NightPicture.h"
#include "platform/media/CaptureConnection.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;
using media::SyntheticVideoSource;
using testing::Contains;
using testing::MatchesRegex;
using testing::ElementsAre;
using testing::Not;

// Counts the settled notifications posted for this test's capture object.
class CameraSwitchTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // &settled serves as the observer token and is removed again in TearDown before the base
        // teardown runs.
        base::NotificationCenter::defaultCenter().addObserver(
            &settled, CameraSwitch::kSettledNotification, nullptr, nullptr,
            [this](const base::Notification& note) {
                // Notices from any other capture object are ignored.
                if (note.object == capture.get()) ++settled;
            });
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(&settled);
        CaptureTest::TearDown();
    }

    // One frame taken and delivered `delay` seconds from now.
    void frameAfter(double delay) {
        loop().advance(delay);
        frames(1);
    }

    std::vector<SyntheticVideoSource::Look> looks() {
        std::vector<SyntheticVideoSource::Look> result;
        for (const auto& frame : delegate->frames) result.push_back(frame.look);
        return result;
    }

    int settled = 0;
};

// Asking for the position already in use, front, produces no events, no switch and no notice, even
// after 5 s.
TEST_F(CameraSwitchTest, AskingForTheCameraInUseDoesNothingAtAll) {
    startCapture();
    capture->setCaptureDevicePosition(CaptureDevicePosition::front);
    loop().advance(5);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(capture->switchInFlight());
    EXPECT_EQ(settled, 0);
}

TEST_F(CameraSwitchTest, OldFramesAndTheFirstUnsteadyFramesAreHeldBackUntilTheWindowPasses) {
    startCapture();
    // One front frame is delivered; the next two are captured but left queued.
    frames(1);
    session()->captureVideoFrame();
    session()->captureVideoFrame();
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    EXPECT_TRUE(capture->switchInFlight());
    EXPECT_EQ(capture->captureDevicePosition(), CaptureDevicePosition::back);
    EXPECT_THAT(events(), ElementsAre("switch_begin_back_o3m1a0", "conn_commit_back_o3m0a1"));

    // The two queued front frames arrive after the exchange and are held back as old frames.
    session()->deliverCaptured();  // front frames still queued after the exchange
    // The back camera's first frame lands 0.5 s after the switch began, which gives the 500ms in
    // both events.
    loop().advance(0.5);
    session()->stepVideo();  // the back camera's first frame
    auto heldContext = capture->diagnosticsContext();
    EXPECT_EQ(heldContext["frame_age_ms"], 0) << "a held frame still counts as the last frame";
    loop().runUntilIdle();
    EXPECT_THAT(events(), Contains("switch_frame1_500ms_o3m0a1"));
    EXPECT_THAT(events(), Contains("switch_ok_500ms_o3m0a1"));
    EXPECT_FALSE(capture->switchInFlight()) << "settled at the first new frame";
    EXPECT_EQ(settled, 1);
    // The switch has settled, but the frame gate is still closed.
    EXPECT_EQ(capture->diagnosticsContext()["gate"], "closed") << "while the gate still holds frames back";

    // At 0.69 s the back frame is still held; at about 0.71 s one passes. old2_new2 counts the two
    // queued front frames and the back frames at 0.5 s and 0.69 s.
    frameAfter(0.19);
    EXPECT_EQ(delegate->count(), 1u);
    frameAfter(0.02);
    EXPECT_THAT(looks(), ElementsAre(SyntheticVideoSource::Look::front, SyntheticVideoSource::Look::back));
    EXPECT_THAT(eventsStartingWith("switch_gate_"), ElementsAre(MatchesRegex("switch_gate_ok_7[01][0-9]ms_old2_new2_o3m0a1")));
    EXPECT_FALSE(capture->diagnosticsContext().contains("gate"));

    // The geometry check 2 s later finds the connection as committed, and no further notice is
    // posted.
    loop().advance(2.0);
    EXPECT_THAT(events(), Contains("conn_stable_o3m0a1"));
    EXPECT_EQ(settled, 1);
}

TEST_F(CameraSwitchTest, HeldFramesNeitherCountForTheSnapshotNorReachTheAnalyser) {
    startCapture();
    frames(1);
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    source(CaptureDevicePosition::back)->setMovingObject(true);
    // All 30 frames come inside the window after the first, so only the frame from before the
    // switch has been delivered.
    frames(30);  // all held: inside the window after the first
    EXPECT_EQ(delegate->count(), 1u);
    loop().advance(0.3);
    // After the window, 499 frames pass, giving 500 delivered with the first.
    frames(499);
    EXPECT_EQ(delegate->count(), 500u);
    EXPECT_TRUE(fake->requestsTo("upload_screen.php").empty());
    // Analysed are the 21st and 42nd passed frames; the moving square shows at the second.
    int motion = consoleIndex("MOTION COUNT 1");
    EXPECT_LT(consoleIndex("delegate frame 42"), motion);
    EXPECT_GT(consoleIndex("delegate frame 43"), motion);
    frames(1);
    // The snapshot upload follows the 501st passed frame, so the held frames were not counted.
    EXPECT_EQ(fake->requestsTo("upload_screen.php").size(), 1u) << "the 501st passed frame";
}

TEST_F(CameraSwitchTest, RequestsDuringASwitchWaitAndRunOnceWhenItSettles) {
    // queued: expected switch_queued events; secondSwitch: whether the requests produce a second
    // switch after the first.
    struct Case {
        const char* name;
        std::vector<CaptureDevicePosition> requests;
        size_t queued;
        bool secondSwitch;
    } cases[] = {
        {"the camera being reached", {CaptureDevicePosition::back}, 0, false},
        {"the other camera, three times",
         {CaptureDevicePosition::front, CaptureDevicePosition::front, CaptureDevicePosition::front},
         3,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startCapture();
        // Events and notices are reset so that each case counts only its own.
        postedEvents.clear();
        settled = 0;
        capture->setCaptureDevicePosition(CaptureDevicePosition::back);
        for (auto position : c.requests) capture->setCaptureDevicePosition(position);
        EXPECT_EQ(eventsStartingWith("switch_queued").size(), c.queued);
        frameAfter(0.1);
        EXPECT_EQ(eventsStartingWith("switch_begin_").size(), c.secondSwitch ? 2u : 1u);
        EXPECT_EQ(settled, c.secondSwitch ? 0 : 1) << "no notice while a queued switch follows";
        EXPECT_EQ(capture->switchInFlight(), c.secondSwitch);
        if (c.secondSwitch) {
            EXPECT_EQ(capture->captureDevicePosition(), CaptureDevicePosition::front);
            frameAfter(0.1);
            EXPECT_EQ(settled, 1);
            EXPECT_EQ(eventsStartingWith("switch_begin_").size(), 2u);
        }
        // The capture is destroyed and the loop drained so that no delayed step of this case fires
        // in the next one.
        capture.reset();
        loop().runUntilIdle();
        delegate->frames.clear();
    }
}

// The new camera cannot be opened: the old one keeps delivering and is the one that gets the
// frame rate and the night boost.
TEST_F(CameraSwitchTest, WithoutFramesOfTheNewCameraTheGateOpensAt3sAndTheSwitchSettlesAt3Point5s) {
    auto front = camera(CaptureDevicePosition::front);
    auto back = camera(CaptureDevicePosition::back);
    startCapture();
    defaults().setBool(true, CaptureKey::kNightModeEnabled);
    frames(1);
    // The back camera's input fails, so the position stays front, and the commit applies to the
    // front camera.
    back->setInputFailsForTesting(true);
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    EXPECT_EQ(capture->captureDevicePosition(), CaptureDevicePosition::front);
    EXPECT_THAT(events(), Contains("conn_commit_front_o3m1a0"));
    // The night settings went to the front camera, which keeps delivering; the back camera keeps
    // its defaults.
    EXPECT_EQ(front->activeVideoMinFrameDuration(), media::Time::make(1, 15));
    EXPECT_EQ(back->activeVideoMinFrameDuration(), media::Time::make(1000, 30000)) << "untouched";
    EXPECT_FALSE(back->automaticallyEnablesLowLightBoostWhenAvailable());
    EXPECT_FLOAT_EQ(back->exposureTargetBias(), 0.0f);

    // Frames at 1.0 s and 2.9 s are held. The one at 3.05 s passes because the gate opens at 3 s
    // on its own; new0 means no frame came from the new camera.
    frameAfter(1.0);
    frameAfter(1.9);
    EXPECT_EQ(delegate->count(), 1u);
    frameAfter(0.15);
    EXPECT_EQ(delegate->count(), 2u);
    EXPECT_THAT(eventsStartingWith("switch_gate_"), ElementsAre(MatchesRegex("switch_gate_cap_30[45][0-9]ms_old2_new0_o3m1a0")));
    EXPECT_TRUE(capture->switchInFlight());
    EXPECT_EQ(settled, 0);

    // At 3.49 s there is no notice yet; at 3.51 s the switch settles with switch_noframe at 3.5 s.
    loop().advance(0.44);
    EXPECT_EQ(settled, 0);
    loop().advance(0.02);
    EXPECT_THAT(events(), Contains(MatchesRegex("switch_noframe_3(499|500)ms_o3m1a0")));
    EXPECT_EQ(settled, 1);
    EXPECT_FALSE(capture->switchInFlight());
}

// A phone with its front camera only: the switch changes nothing, so it commits nothing and keeps
// no commit geometry; the gate opens at 3 s and the switch settles at 3.5 s as without frames.
TEST_F(CameraSwitchTest, WithOneCameraNothingIsCommitted) {
    // Only a front camera is listed, so the back camera cannot be reached.
    media::CaptureDevices::shared().setCamerasForTesting(
        {media::CaptureDeviceInfo{"front-wide", CaptureDevicePosition::front, {media::CapturePreset::vga640x480}}});
    startCapture();
    frames(1);
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    EXPECT_EQ(capture->captureDevicePosition(), CaptureDevicePosition::front);
    // Only switch_begin appears: with nothing to exchange, there is no conn_commit event.
    EXPECT_THAT(events(), ElementsAre("switch_begin_back_o3m1a0"));

    // The frame at 3.0 s passes because the gate has opened.
    frameAfter(3.0);
    EXPECT_EQ(delegate->count(), 2u);
    loop().advance(0.5);
    EXPECT_EQ(settled, 1);
    EXPECT_THAT(events(), Not(Contains(testing::StartsWith("conn_commit_"))));

    postedEvents.clear();
    // The geometry check, due 2 s after the gate opened, reports drift with "?" as the commit
    // because none was kept.
    loop().advance(2.0);
    auto reports = posted();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["event"], "conn_drift");
    EXPECT_EQ(nlohmann::json::parse(reports[0]["payload"].get<std::string>())["commit"], "?");
}

TEST_F(CameraSwitchTest, DelayedStepsOfAnOlderSwitchDoNothing) {
    startCapture();
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    frameAfter(0.1);
    // The gate opens at 0.35 s, so this switch's check is due at 2.35 s.
    frameAfter(0.25);  // the gate opens: the geometry check is due 2 s later
    EXPECT_EQ(settled, 1);
    loop().advance(0.65);  // 1.0 s after the first switch began
    capture->setCaptureDevicePosition(CaptureDevicePosition::front);
    EXPECT_TRUE(capture->switchInFlight());

    // The first switch's check is skipped, and its 3.5 s no-frame step does nothing, because a
    // newer switch is in flight.
    loop().advance(2.5);  // 3.5 s after the first switch began
    EXPECT_THAT(events(), Contains("conn_check_skipped"));
    EXPECT_THAT(events(), Not(Contains(testing::StartsWith("switch_noframe_"))));
    EXPECT_TRUE(capture->switchInFlight());
    EXPECT_EQ(settled, 1);

    // At 3.5 s after the second switch began, that switch settles without frames, which gives the
    // second notice.
    loop().advance(1.0);
    EXPECT_THAT(eventsStartingWith("switch_noframe_"), ElementsAre(MatchesRegex("switch_noframe_3(499|500)ms_o3m1a0")));
    EXPECT_EQ(settled, 2);
}

TEST_F(CameraSwitchTest, AConnectionThatChangesBehindTheCapturesBackIsReported) {
    startCapture();
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    frameAfter(0.1);
    frameAfter(0.25);
    // Mirroring changes the connection without going through the capture, so the check 2 s later
    // finds geometry other than what was committed.
    session()->outputs().front()->connectionWithMediaType(media::MediaType::video)->setVideoMirrored(true);
    postedEvents.clear();
    loop().advance(2.0);
    auto reports = posted();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["event"], "conn_drift");
    auto payload = nlohmann::json::parse(reports[0]["payload"].get<std::string>());
    EXPECT_EQ(payload["commit"], "o3m0a1");
    EXPECT_EQ(payload["open"], "o3m0a1");
    EXPECT_EQ(payload["late"], "o3m1a0");
    EXPECT_EQ(payload["pos"], "back") << "with the diagnostics context";
}

TEST_F(CameraSwitchTest, TheOldCamerasTorchIsParkedBeforeTheExchange) {
    auto back = camera(CaptureDevicePosition::back);
    struct Case {
        const char* name;
        bool lockFails;
        media::CaptureTorchMode after;
        size_t parkEvents;
    } cases[] = {{"lockable", false, media::CaptureTorchMode::off, 1},
                 {"lock fails", true, media::CaptureTorchMode::on, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Locking must work while capture starts and switches to the back camera.
        back->setLockFailsForTesting(false);
        startCapture();
        capture->setCaptureDevicePosition(CaptureDevicePosition::back);
        frameAfter(0.1);
        capture->setTorch(true);
        // The torch is on before the switch away from the back camera.
        ASSERT_EQ(back->torchMode(), media::CaptureTorchMode::on);
        back->setLockFailsForTesting(c.lockFails);
        postedEvents.clear();
        capture->setCaptureDevicePosition(CaptureDevicePosition::front);
        // If the lock fails, the torch stays on and no park event is posted.
        EXPECT_EQ(back->torchMode(), c.after);
        EXPECT_EQ(eventsStartingWith("torch_park").size(), c.parkEvents);
        // The back camera object is shared by both cases, so its torch is turned off here so that
        // the next case starts with it off.
        capture.reset();
        loop().runUntilIdle();
        back->setLockFailsForTesting(false);
        if (back->lockForConfiguration()) {
            back->setTorchMode(media::CaptureTorchMode::off);
            back->unlockForConfiguration();
        }
    }
}

}  // namespace
