#pragma once
// The notification names that start-up and the application delegate post for pushes, links and
// the picture-in-picture return; the home screen and the recorders observe them.
namespace AppNotification {
// Posted after the return to the root screen: open the camera of "translationCodeToRecord".
inline constexpr const char* kRecordingPush = "RecordingPush";
inline constexpr const char* kOpenEventLog = "openEventLog";
inline constexpr const char* kPendingConnectCode = "QZPendingConnectCode";
// Object: the application delegate. The camera's recorder stops its running recording.
inline constexpr const char* kStopFromPush = "stopFromPush";
// From the monitor's picture in picture; userInfo "code" (text) and "restore" (boolean).
inline constexpr const char* kPipDidStop = "QZPipDidStopNotification";
// The monitor asks the camera list to open its camera again (the code under
// DefaultsKey::kReconnectCode).
inline constexpr const char* kReconnect = "ReconnectSegue";
}  // namespace AppNotification

// The push service's device tag that carries the phone's own code.
inline constexpr const char* kStreamIdTag = "streamID";
