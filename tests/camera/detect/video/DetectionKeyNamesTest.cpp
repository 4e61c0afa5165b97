// The detection settings' stored keys and notification names against their literal texts: the
// monitor's settings and the camera screen meet the detection only through these spellings.
#include <gtest/gtest.h>

#include <string>

#include "camera/detect/DetectionKeys.h"

namespace {

TEST(DetectionKeyNamesTest, KeysAndNotificationsHaveTheirTexts) {
    const std::pair<std::string, const char*> names[] = {
        {DetectionKey::kVideoMotionEnabled, "videoMotionEnabled"},
        {DetectionKey::kAudioMotionEnabled, "audioMotionEnabled"},
        {DetectionKey::kAutoVideoDetectorRecord, "autoVideoDetectorRecord"},
        {DetectionKey::kAutoAudioDetectorRecord, "autoAudioDetectorRecord"},
        {DetectionKey::kRecordTimeSetting, "recordTimeSetting"},
        {DetectionKey::kIsStreamMuted, "isStreamMuted"},
        {DetectionKey::kAlreadyVideoRecordStarted, "alreadyVideoRecordStarted"},
        {DetectionNotification::kStartAutoRecording, "StartAutoRecording"},
        {DetectionNotification::kStopFromPush, "stopFromPush"},
    };
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
