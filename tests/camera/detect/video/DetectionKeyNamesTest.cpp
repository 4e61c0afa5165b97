// The capture's stored settings and the detection's notification names against their literal
// texts: the monitor's settings and the camera screen meet the capture only through these spellings.
#include <gtest/gtest.h>

#include <string>

#include "camera/detect/CaptureKeys.h"
#include "camera/detect/DetectionNotifications.h"
#include "core/DefaultsKeys.h"

namespace {

TEST(DetectionKeyNamesTest, KeysAndNotificationsHaveTheirTexts) {
    const std::pair<std::string, const char*> names[] = {
        {CaptureKey::kNightModeEnabled, "nightModeEnabled"},
        {CaptureKey::kVideoMotionEnabled, "videoMotionEnabled"},
        {CaptureKey::kAudioMotionEnabled, "audioMotionEnabled"},
        {CaptureKey::kAutoVideoDetectorRecord, "autoVideoDetectorRecord"},
        {CaptureKey::kAutoAudioDetectorRecord, "autoAudioDetectorRecord"},
        {CaptureKey::kRecordTimeSetting, "recordTimeSetting"},
        {DefaultsKey::kIsStreamMuted, "isStreamMuted"},
        {DefaultsKey::kAlreadyVideoRecordStarted, "alreadyVideoRecordStarted"},
        {DetectionNotification::kStartAutoRecording, "StartAutoRecording"},
        {DetectionNotification::kStopFromPush, "stopFromPush"},
    };
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
