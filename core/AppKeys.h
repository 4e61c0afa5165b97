#pragma once
// The user-defaults keys and notification names that start-up and the application delegate's
// handling of pushes, links and the picture-in-picture return read, write and post. The home
// screen and the recorders read the same names.
namespace AppDefaultsKey {
inline constexpr const char* kRunsToShowReview = "runsToShowReview";
inline constexpr const char* kIsStreamMuted = "isStreamMuted";
inline constexpr const char* kRecordStarted = "recordStarted";
inline constexpr const char* kAlreadyVideoRecordStarted = "alreadyVideoRecordStarted";
inline constexpr const char* kOneCodePerDeviceActivated = "oneCodePerDeviceActivated";
inline constexpr const char* kApiSettings = "apiSettings";
// The camera code an opened push or a picture-in-picture return asks to open.
inline constexpr const char* kTranslationCodeToRecord = "translationCodeToRecord";
inline constexpr const char* kStartRecording = "StartRecording";
// The opened code when it is this phone's own, else the empty text.
inline constexpr const char* kPushSelfCamCode = "qzPushSelfCamCode";
// The code of a connect link, waiting for the code-entry screen.
inline constexpr const char* kPendingConnectCode = "qzPendingConnectCode";
}  // namespace AppDefaultsKey

namespace AppNotification {
// Posted after the return to the root screen: open the camera of "translationCodeToRecord".
inline constexpr const char* kRecordingPush = "RecordingPush";
inline constexpr const char* kOpenEventLog = "openEventLog";
inline constexpr const char* kPendingConnectCode = "QZPendingConnectCode";
// Object: the application delegate. The camera's recorder stops its running recording.
inline constexpr const char* kStopFromPush = "stopFromPush";
// From the monitor's picture in picture; userInfo "code" (text) and "restore" (boolean).
inline constexpr const char* kPipDidStop = "QZPipDidStopNotification";
}  // namespace AppNotification

// The push service's device tag that carries the phone's own code.
inline constexpr const char* kStreamIdTag = "streamID";
