// The camera capture on a stepped synthetic camera: its session set-up, the per-frame chain, the
// running state and the session's notices, the diagnostics context, the torch, and the snapshot
// every 501 passed frames.
#include <gtest/gtest.h>

#include <fstream>

#include "camera/detect/CaptureKeys.h"
#include "platform/media/CaptureConnection.h"
#include "platform/media/CaptureVideoPreview.h"
#include "platform/system/ThermalState.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/View.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;

TEST_F(CaptureTest, SetUpBuildsAStoppedSessionOnTheFrontCameraInLandscape) {
    // makeCapture builds the session without starting it, unlike startCapture.
    makeCapture();
    ASSERT_TRUE(session());
    EXPECT_FALSE(session()->isRunning());
    EXPECT_EQ(capture->captureDevicePosition(), CaptureDevicePosition::front);
    EXPECT_EQ(capture->captureSessionPreset(), media::CapturePreset::vga640x480);
    EXPECT_EQ(session()->inputs().size(), 2u) << "camera and microphone";
    EXPECT_EQ(capture->qzCurrentGeom(), "o3m1a0") << "landscape right, mirrored for the front camera";
    // Counts the outputs that have a video connection: exactly one, and it must have stabilisation
    // mode 0.
    int videoConnections = 0;
    for (const auto& output : session()->outputs()) {
        if (auto connection = output->connectionWithMediaType(media::MediaType::video)) {
            ++videoConnections;
            EXPECT_EQ(connection->preferredVideoStabilizationMode(), 0) << "stabilisation off";
        }
    }
    EXPECT_EQ(videoConnections, 1);
    EXPECT_EQ(capture->preview()->connection()->videoOrientation(), media::kCaptureVideoOrientationPortrait);
    EXPECT_TRUE(capture->previewLayer());
    EXPECT_EQ(camera(CaptureDevicePosition::front)->activeVideoMinFrameDuration(), media::Time::make(1, 30));
    // consoleIndex gives -1 for a line never logged, so this checks the frame-rate message was
    // written.
    EXPECT_NE(consoleIndex("setting framerate to 30"), -1);
    EXPECT_TRUE(capture->mirror());
    EXPECT_FALSE(capture->pixelFace());
}

TEST_F(CaptureTest, WithoutAFrontCameraThereIsNoSessionAndNothingToDo) {
    // Only a back camera is listed, so no session is built; the calls that follow must do nothing,
    // without crashing.
    media::CaptureDevices::shared().setCamerasForTesting(
        {media::CaptureDeviceInfo{"back-wide", CaptureDevicePosition::back, {media::CapturePreset::vga640x480}}});
    makeCapture();
    EXPECT_FALSE(session());
    EXPECT_FALSE(capture->previewLayer());
    capture->setRunning(true);
    capture->setTorch(true);
    std::string result;
    // With no session the probe reports "skipped" at once, inside the call.
    capture->qzStartAdmProbeForSeconds(5, [&](const std::string& text) { result = text; });
    EXPECT_EQ(result, "skipped");
}

TEST_F(CaptureTest, EveryPassedFrameRunsTheChainInOrder) {
    defaults().setBool(true, CaptureKey::kVideoMotionEnabled);
    source(CaptureDevicePosition::front)->setMovingObject(true);
    startCapture();
    // 502 frames cover both the motion start and the snapshot at the 501st frame, with one frame
    // after each to check the order.
    frames(502);

    ASSERT_EQ(delegate->count(), 502u);
    // The moving picture is first compared at the second analysed frame (42); one motion start.
    int motion = consoleIndex("MOTION COUNT 1");
    ASSERT_NE(motion, -1);
    EXPECT_LT(consoleIndex("delegate frame 42"), motion);
    EXPECT_GT(consoleIndex("delegate frame 43"), motion);
    EXPECT_EQ(consoleIndex("MOTION COUNT 2"), -1);
    // The snapshot goes with the 501st frame, after the publishing session had it.
    int snapshot = consoleIndex("imageFromSampleBuffer: called");
    ASSERT_NE(snapshot, -1);
    EXPECT_LT(consoleIndex("delegate frame 501"), snapshot);
    EXPECT_GT(consoleIndex("delegate frame 502"), snapshot);
}

TEST_F(CaptureTest, ThePreviewShowsTheNewestPassedFrame) {
    startCapture();
    frames(3);
    ASSERT_EQ(delegate->count(), 3u);

    // A 640 x 480 frame fills a 64 x 48 view edge to edge, so the view's centre is the frame's.
    auto view = std::make_shared<ui::View>(ui::Rect{0, 0, 64, 48});
    auto preview = capture->previewLayer();
    preview->setFrame({0, 0, 64, 48});
    view->layer().addSublayer(preview);
    const auto picture = ui::Renderer::render(*view);
    ASSERT_TRUE(picture);
    const auto shown = picture->pixelAt(32, 24);
    const auto& centre = delegate->frames.back().centre;
    // The tolerance of 24 per channel allows for scaling the 640 x 480 frame down to 64 x 48 and
    // for rendering.
    EXPECT_NEAR(shown.r * 255, centre.red, 24);
    EXPECT_NEAR(shown.g * 255, centre.green, 24);
    EXPECT_NEAR(shown.b * 255, centre.blue, 24);
    EXPECT_GT(shown.a, 0.99) << "the picture covers the view";
}

TEST_F(CaptureTest, ABufferArrivingAfterTheSessionStoppedChangesNothing) {
    startCapture();
    // The frame is captured but held at the exchange; it is delivered only after the capture has
    // been stopped.
    ASSERT_TRUE(session()->captureVideoFrame());
    capture->setRunning(false);
    session()->deliverCaptured();
    loop().runUntilIdle();
    EXPECT_EQ(delegate->count(), 0u);
    // No frame passed, so the diagnostics have no frame age to report.
    EXPECT_FALSE(capture->diagnosticsContext().contains("frame_age_ms"));
}

TEST_F(CaptureTest, RunningRepeatsNothingAndTheApplicationStateStopsAndRestartsTheSession) {
    makeCapture();
    capture->setRunning(true);
    EXPECT_TRUE(session()->isRunning());
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());

    // The idle timer is cleared by hand so a second setRunning(true) shows whether it acts again;
    // the value is unchanged, so it must not.
    ui::Application::shared().setIdleTimerDisabled(false);
    capture->setRunning(true);
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled()) << "a repeated value does nothing at all";

    // Leaving the foreground stops the session but keeps the capture's running flag, so becoming
    // active starts it again and disables the idle timer anew.
    ui::Application::shared().resignActive();
    EXPECT_FALSE(session()->isRunning());
    EXPECT_TRUE(capture->running());
    ui::Application::shared().becomeActive();
    EXPECT_TRUE(session()->isRunning());
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());

    capture->setRunning(false);
    EXPECT_FALSE(session()->isRunning());
}

TEST_F(CaptureTest, ARuntimeErrorIsReportedAndTheSessionRestartedOnceHalfASecondLater) {
    struct Case {
        const char* name;
        bool running;
        bool restarts;
    } cases[] = {{"capture running", true, true}, {"capture stopped", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeCapture();
        capture->setRunning(c.running);
        // Events posted during set-up are cleared, so exactly one report comes from the error.
        postedEvents.clear();
        session()->simulateRuntimeError(-11819, "Media services were reset");
        loop().runUntilIdle();
        auto reports = posted();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]["event"], "capture_error");
        EXPECT_FALSE(reports[0].contains("journal_only"));
        auto payload = nlohmann::json::parse(reports[0]["payload"].get<std::string>());
        EXPECT_EQ(payload["code"], -11819);
        EXPECT_EQ(payload["desc"], "Media services were reset");
        // The report says the session is not running even in the running case, because the error
        // has stopped it.
        EXPECT_EQ(payload["sess_running"], false);

        // 0.49 s and then 0.02 s more bracket the half-second restart delay: still stopped just
        // before it, restarted just after, and only if the capture was meant to run.
        loop().advance(0.49);
        EXPECT_FALSE(session()->isRunning());
        loop().advance(0.02);
        EXPECT_EQ(session()->isRunning(), c.restarts);
        EXPECT_EQ(eventsStartingWith("capture_restarted").size(), c.restarts ? 1u : 0u);
        // The capture is dropped and the loop drained before the next case, so its pending restart
        // cannot act on the next capture.
        capture.reset();
        loop().runUntilIdle();
    }
}

TEST_F(CaptureTest, InterruptionsAreReported) {
    startCapture();
    session()->simulateInterruption(3);
    session()->simulateInterruptionEnded();
    loop().runUntilIdle();
    auto reports = posted();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]["event"], "capture_interrupt");
    // The interruption reason reaches the payload as given, here 3.
    EXPECT_EQ(nlohmann::json::parse(reports[0]["payload"].get<std::string>())["reason"], 3);
    EXPECT_EQ(reports[1]["event"], "capture_interrupt_end");
}

TEST_F(CaptureTest, DiagnosticsContextTellsOnlyWhatIsKnown) {
    startCapture();
    auto before = capture->diagnosticsContext();
    EXPECT_EQ(before["pos"], "front");
    EXPECT_EQ(before["torch"], 0);
    EXPECT_EQ(before["sess_running"], true);
    EXPECT_EQ(before["switching"], false);
    EXPECT_EQ(before["geom"], "o3m1a0");
    EXPECT_EQ(before["thermal"], 0);
    // Before any frame or switch, the keys that depend on them are left out rather than reported
    // empty.
    for (const char* key : {"gate", "frame_age_ms", "since_switch_ms", "pressure"}) EXPECT_FALSE(before.contains(key)) << key;

    frames(1);
    loop().advance(0.25);
    sys::ThermalState::set(sys::ThermalLevel::serious);
    camera(CaptureDevicePosition::front)->setSystemPressureLevelForTesting(1);
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    loop().advance(0.1);
    auto during = capture->diagnosticsContext();
    // The thermal state is reset before the assertions, so a failure cannot leave it serious for
    // later tests.
    sys::ThermalState::resetForTesting();
    // The frame passed 0.25 s before the switch and 0.1 s after it came the read: 350 ms of frame
    // age, 100 ms since the switch.
    EXPECT_NEAR(during["frame_age_ms"].get<double>(), 350, 1);
    EXPECT_NEAR(during["since_switch_ms"].get<double>(), 100, 1);
    EXPECT_EQ(during["gate"], "closed");
    EXPECT_EQ(during["switching"], true);
    EXPECT_EQ(during["thermal"], 2);
    EXPECT_EQ(during["pos"], "back");
    // The pressure level was set on the front camera; after the switch the back camera is the one
    // read, and it reports none.
    EXPECT_FALSE(during.contains("pressure")) << "the back camera reports none";
}

TEST_F(CaptureTest, TorchActsOnACameraThatHasOne) {
    startCapture();
    // The front camera has no torch: the request is logged and the torch stays off.
    capture->setTorch(true);
    EXPECT_NE(consoleIndex("Torch not available in current camera input"), -1);
    EXPECT_FALSE(capture->torch());

    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    capture->setTorch(true);
    EXPECT_TRUE(capture->torch());
    EXPECT_EQ(camera(CaptureDevicePosition::back)->torchMode(), media::CaptureTorchMode::on);
    EXPECT_EQ(capture->diagnosticsContext()["torch"], 1);

    camera(CaptureDevicePosition::back)->setLockFailsForTesting(true);
    capture->setTorch(false);
    EXPECT_TRUE(capture->torch()) << "a failed lock leaves the torch burning";
    bool logged = false;
    // rfind with position 0 matches only lines that begin with the prefix, since the error text
    // follows it.
    for (const auto& line : console()) logged |= line.rfind("Error while locking device for torch: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(CaptureTest, ZoomGoesToTheCameraUnderItsLockAndIsKept) {
    startCapture();
    // Zoom is applied to the camera and remembered by the capture only when the camera lock
    // succeeds.
    capture->setZoomScale(2);
    EXPECT_EQ(camera(CaptureDevicePosition::front)->videoZoomFactor(), 2);
    EXPECT_EQ(capture->zoomScale(), 2);

    camera(CaptureDevicePosition::front)->setLockFailsForTesting(true);
    capture->setZoomScale(3);
    EXPECT_EQ(camera(CaptureDevicePosition::front)->videoZoomFactor(), 2) << "no lock, no zoom";
    EXPECT_EQ(capture->zoomScale(), 2);
}

TEST_F(CaptureTest, ProbeIsSkippedAtOnceWhenItCannotRun) {
    makeCapture();
    std::vector<std::string> results;
    auto collect = [&](const std::string& result) { results.push_back(result); };
    // A stopped session skips the probe and reports at once.
    capture->qzStartAdmProbeForSeconds(5, collect);
    EXPECT_EQ(results, std::vector<std::string>{"skipped"}) << "session stopped";

    capture->setRunning(true);
    capture->qzStartAdmProbeForSeconds(5, collect);
    // The second call is refused while the first probe's five seconds are still running, adding
    // one more "skipped".
    capture->qzStartAdmProbeForSeconds(5, collect);
    EXPECT_EQ(results.size(), 2u) << "a second probe while one runs";

    defaults().setBool(true, CaptureKey::kAutoVideoDetectorRecord);
    capture->recorder()->startRecording();
    capture->qzStartAdmProbeForSeconds(5, collect);
    EXPECT_EQ(results.size(), 3u) << "a recording is open";
    EXPECT_EQ(results.back(), "skipped");
}

// The session's own sound feeds only the recording and the probe: a block is made only while one
// of them is open.
TEST_F(CaptureTest, TheSessionMakesSoundOnlyWhileARecordingOrTheProbeReadsIt) {
    // stepAudio reports whether the session made a sound block on that step.
    startCapture();
    EXPECT_FALSE(session()->stepAudio()) << "nothing reads the sound";

    capture->qzStartAdmProbeForSeconds(1, nullptr);
    EXPECT_TRUE(session()->stepAudio()) << "the probe reads it";
    // 1.1 s passes the one-second probe, after which nothing reads the sound again.
    loop().advance(1.1);
    EXPECT_FALSE(session()->stepAudio()) << "the probe ended";

    capture->recorder()->startRecording();
    EXPECT_TRUE(session()->stepAudio()) << "a recording reads it";
    capture->recorder()->stopVideoRecorder();
    EXPECT_FALSE(session()->stepAudio()) << "the recording ended";
    EXPECT_TRUE(session()->stepVideo()) << "pictures flow throughout";
}

// ---- Snapshots ----

class SnapshotTest : public CaptureTest {
protected:
    // Counts the uploads made so far to the snapshot endpoint.
    size_t snapshots() { return fake->requestsTo("upload_screen.php").size(); }
};

TEST_F(SnapshotTest, OnePassedFrameIn501IsUploadedAsTheCodesJpeg) {
    source(CaptureDevicePosition::front)->setMovingObject(true);
    // The delegate keeps full pixels only for frames 501 and 502, counted from 1, so the snapshot
    // can be compared with the frame it came from and the frame after it.
    delegate->keepPixelsOf = {501, 502};
    startCapture();
    // 500 frames give no upload, the 501st gives one, 500 more add nothing and frame 1002 gives
    // the second: one upload for every 501 passed frames.
    frames(500);
    EXPECT_EQ(snapshots(), 0u);
    frames(1);
    EXPECT_EQ(snapshots(), 1u);
    frames(500);
    EXPECT_EQ(snapshots(), 1u);
    frames(1);
    EXPECT_EQ(snapshots(), 2u);

    auto request = fake->requestsTo("upload_screen.php").front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query(), (std::map<std::string, std::string>{{"app_role", "cam"}}))
        << "no WebRTC video in this build";
    EXPECT_TRUE(request.formFields.empty());
    ASSERT_EQ(request.parts.size(), 1u);
    const auto& part = request.parts[0];
    EXPECT_EQ(part.name, "screenshot");
    EXPECT_EQ(part.fileName, std::string(kCode) + ".jpg");
    EXPECT_EQ(part.mimeType, "image/jpeg");

    std::string path = folder + "/snapshot.jpg";
    std::ofstream(path, std::ios::binary) << part.data;
    auto image = ui::Image::fromFile(path);
    ASSERT_TRUE(image);
    const auto& frame501 = delegate->frames[500];
    const auto& frame502 = delegate->frames[501];
    ASSERT_EQ(image->pixelWidth(), frame501.width);
    ASSERT_EQ(image->pixelHeight(), frame501.height);
    // Mean absolute difference over the blue, green and red bytes of each four-byte pixel, with
    // the fourth byte skipped; both buffers are read with the same layout.
    auto meanDifference = [&](const std::vector<uint8_t>& pixels) {
        double sum = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            for (int channel = 0; channel < 3; ++channel) sum += std::abs(int(pixels[i + channel]) - image->pixels()[i + channel]);
        }
        return sum / (pixels.size() / 4 * 3);
    };
    double toItsFrame = meanDifference(frame501.pixels);
    double toTheNext = meanDifference(frame502.pixels);
    // JPEG is lossy, so a mean difference below 4 per channel counts as the same picture.
    EXPECT_LT(toItsFrame, 4.0);
    // The next frame must differ at least half as much again, which shows the moving square was
    // caught where frame 501 had it.
    EXPECT_GT(toTheNext, toItsFrame * 1.5) << "the moving square sits where it was in frame 501";
}

}  // namespace
