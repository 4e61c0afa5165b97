// Motion alerts from the camera capture on a stepped synthetic camera: one send_push.php per
// change from still to moving, only while motion detection is on and no detection recording is
// under way, and none for the capture-time stamp.
#include <gtest/gtest.h>

#include "camera/detect/CaptureKeys.h"
#include "core/DefaultsKeys.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;

class MotionAlertTest : public CaptureTest {
protected:
    // Counts push requests made through CaptureTest's fake transport.
    size_t alerts() { return fake->requestsTo("send_push.php").size(); }
    void moving(bool on) { source(CaptureDevicePosition::front)->setMovingObject(on); }
};

// One frame in 21 is analysed: frame 21 is the reference and 42 the first comparison. So 41 frames
// send nothing, frame 42 sends the first alert, and frame 63 is still moving, so no new alert.
// Stillness shows at 105 and logs "no motion detected". Moving again at 126 is a new change and
// sends the second alert.
TEST_F(MotionAlertTest, EachChangeFromStillToMovingSendsOneAlert) {
    defaults().setBool(true, CaptureKey::kVideoMotionEnabled);
    startCapture();
    moving(true);
    frames(41);
    EXPECT_EQ(alerts(), 0u) << "the first analysed frame has nothing to compare with";
    frames(1);
    EXPECT_EQ(alerts(), 1u);
    frames(21);
    EXPECT_EQ(alerts(), 1u) << "still moving";
    moving(false);
    frames(42);  // 84 differs from 63 (the square left), 105 is still
    EXPECT_NE(consoleIndex("no motion detected"), -1);
    EXPECT_EQ(alerts(), 1u);
    moving(true);
    frames(21);
    EXPECT_EQ(alerts(), 2u);

    auto request = fake->requestsTo("send_push.php").front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "http://zorvik.localhost:9/api/send_push.php?translationID=ABCD2345&message=1");
    EXPECT_EQ(capture->motionCount(), 0) << "reset by the alert";
}

// When detection is off or a recording is under way, motion is only logged and counted. No alert
// is sent, no recording starts, and the count stays at 1.
TEST_F(MotionAlertTest, MotionIsOnlyLoggedWhenDetectionIsOffOrARecordingIsUnderWay) {
    struct Case {
        const char* name;
        bool enabled;
        bool recordingUnderWay;
    } cases[] = {{"detection off", false, false}, {"recording under way", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setBool(c.enabled, CaptureKey::kVideoMotionEnabled);
        defaults().setBool(c.recordingUnderWay, DefaultsKey::kAlreadyVideoRecordStarted);
        defaults().setBool(true, CaptureKey::kAutoVideoDetectorRecord);
        startCapture();
        moving(true);
        frames(42);
        EXPECT_NE(consoleIndex("motion detected"), -1);
        EXPECT_EQ(alerts(), 0u);
        EXPECT_TRUE(fake->requestsTo("send_recording.php").empty());
        EXPECT_EQ(capture->motionCount(), 1) << "counted, not reset";
        // The capture is dropped and the console capture restarted, so the next case cannot find
        // the previous case's "motion detected" line.
        capture.reset();
        loop().runUntilIdle();
        base::Log::stopCapture();
        base::Log::startCapture();
    }
}

// With record-on-motion on, the first motion sets the flag and starts a recording. The
// announcement is sent first, then the alert.
TEST_F(MotionAlertTest, MotionWithRecordingOnMotionSetsTheFlagStartsARecordingAndAlerts) {
    defaults().setBool(true, CaptureKey::kVideoMotionEnabled);
    defaults().setBool(true, CaptureKey::kAutoVideoDetectorRecord);
    startCapture();
    moving(true);
    frames(42);
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted));
    EXPECT_TRUE(capture->recorder()->isRecording());
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path(), "http://zorvik.localhost:9/api/send_recording.php");
    EXPECT_EQ(requests[0].query(), (std::map<std::string, std::string>{{"code", "ABCD2345"}, {"enabled", "1"}}));
    EXPECT_EQ(requests[1].path(), "http://zorvik.localhost:9/api/send_push.php");

    // Still and then moving again forms a new change to motion, but no second alert is sent
    // because the recording is still open.
    moving(false);
    frames(42);
    moving(true);
    frames(21);
    EXPECT_EQ(alerts(), 1u) << "no alert while the recording is under way";
}

// A still picture whose capture-time stamp changes frame by frame must never reach a motion count
// of 1.
TEST_F(MotionAlertTest, TheCaptureTimeStampOnAStillPictureIsNoMotion) {
    source(CaptureDevicePosition::front)->setStampsCaptureTime(true);
    startCapture();
    // Each step advances the clock by one frame period and delivers one frame, so every picture
    // carries a different stamp; 105 frames give five analyses.
    for (int frame = 0; frame < 105; ++frame) {
        loop().advance(1.0 / 30);
        session()->stepVideo();
    }
    loop().runUntilIdle();
    // All 105 frames reached the delegate, so the missing log line is not due to dropped frames.
    ASSERT_EQ(delegate->count(), 105u);
    EXPECT_EQ(consoleIndex("MOTION COUNT 1"), -1);
}

}  // namespace
