// The names the phone stores, posts and segues under, each against its literal text: stored
// settings and observers elsewhere depend on these exact spellings.
#include <gtest/gtest.h>

#include <string>

#include "core/AppDelegate.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/RoleScreens.h"
#include "core/link/LinkNotifications.h"
#include "core/link/StreamEndpoints.h"
#include "core/widgets/AllowSettings.h"

namespace {

// Pins each stored key, notification name, push tag, storyboard identifier and segue name to its
// exact spelling. Renaming a constant's text breaks values that were already stored and any
// observers, storyboards or services that use the old string, so such a change fails here first.
TEST(KeyNamesTest, CoreNamesHaveTheirTexts) {
    // Each constant is held as a std::string next to its expected literal, so constants declared
    // as C strings and as strings can share one table. The comments inside the table group the
    // entries only; the order has no effect on the check.
    const std::pair<std::string, const char*> names[] = {
        // User defaults
        {DefaultsKey::kUserLoggedIn, "userLoggedIn"},
        {DefaultsKey::kUserID, "userID"},
        {DefaultsKey::kUserEmail, "userEmail"},
        {DefaultsKey::kIsFBUser, "isFBUser"},
        {DefaultsKey::kOneCodePerDevice, "oneCodePerDevice"},
        {DefaultsKey::kCurrentLanguage, "currentLanguage"},
        {DefaultsKey::kRunsToShowReview, "runsToShowReview"},
        {DefaultsKey::kIsStreamMuted, "isStreamMuted"},
        {DefaultsKey::kRecordStarted, "recordStarted"},
        {DefaultsKey::kAlreadyVideoRecordStarted, "alreadyVideoRecordStarted"},
        {DefaultsKey::kOneCodePerDeviceActivated, "oneCodePerDeviceActivated"},
        {DefaultsKey::kApiSettings, "apiSettings"},
        {DefaultsKey::kTranslationCodeToRecord, "translationCodeToRecord"},
        {DefaultsKey::kStartRecording, "StartRecording"},
        {DefaultsKey::kPushSelfCamCode, "qzPushSelfCamCode"},
        {DefaultsKey::kPendingConnectCode, "qzPendingConnectCode"},
        {DefaultsKey::kReconnectCode, "codeValueSegue"},
        {QZDiagnostics::kCleanExitKey, "qzdiag.cleanExit"},
        {AllowSettings::kLaunchSeqKey, "pushPromptLaunchSeq"},
        // Stream endpoints from the service's settings
        {StreamEndpointKey::kRtmpBaseOverride, "qz_rtmp_base_override"},
        {StreamEndpointKey::kHlsBase, "qz_hls_base"},
        {StreamEndpointKey::kWebrtcBase, "qz_webrtc_base"},
        {StreamEndpointKey::kVideoTransport, "qz_video_transport"},
        // Notifications
        {AppNotification::kRecordingPush, "RecordingPush"},
        {AppNotification::kOpenEventLog, "openEventLog"},
        {AppNotification::kPendingConnectCode, "QZPendingConnectCode"},
        {AppNotification::kStopFromPush, "stopFromPush"},
        {AppNotification::kPipDidStop, "QZPipDidStopNotification"},
        {AppNotification::kReconnect, "ReconnectSegue"},
        {LinkNotification::kMqttInfo, "QZMqttInfoNotification"},
        {LinkNotification::kMqttTalk, "QZMqttTalkNotification"},
        {LinkNotification::kMqttState, "QZMqttStateNotification"},
        {QZDiagnostics::kEncoderWatchdogNotification, "YMLiveSessionEncoderWatchdogNotification"},
        // Push tag, storyboard identifiers and segues
        {kStreamIdTag, "streamID"},
        {AllowSettings::kStoryboardIdentifier, "AllowSettingsController"},
        {AppDelegate::kTutorialVideoScreen, "VideoInstructionViewController"},
        {HomeRoads::kCameraSegue, "goToTranslation"},
        {HomeRoads::kMonitorSegue, "openMonitoring"},
    };
    // EXPECT_EQ compares std::string with const char* by content, not by pointer. A failure prints
    // both texts and the test goes on, so one run reports every name that no longer matches.
    for (const auto& [constant, text] : names) EXPECT_EQ(constant, text);
}

}  // namespace
