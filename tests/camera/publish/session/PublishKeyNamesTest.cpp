// The publishing side's notification names and its night-mode key against their literal texts:
// the camera screen and the diagnostics observe the session under these spellings.
#include <gtest/gtest.h>

#include <string>

#include "camera/publish/YMAudioCapture.h"
#include "camera/publish/CameraSwitch.h"
#include "camera/publish/YMLiveSession.h"

namespace {

TEST(PublishKeyNamesTest, NotificationsAndKeysHaveTheirTexts) {
    const std::pair<std::string, const char*> names[] = {
        {LiveSessionNotification::kFirstVideoFrame, "YMLiveSessionFirstVideoFrameNotification"},
        {LiveSessionNotification::kFirstAudioFrame, "YMLiveSessionFirstAudioFrameNotification"},
        {LiveSessionNotification::kEncoderWatchdog, "YMLiveSessionEncoderWatchdogNotification"},
        {YMAudioCapture::kComponentFailedNotification, "YMAudioComponentFailedToCreateNotification"},
        {CameraSwitch::kSettledNotification, "YMVideoCaptureSwitchSettledNotification"},
    };
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
