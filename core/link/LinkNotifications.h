#pragma once
// Names of the notifications the live link posts (default centre, main thread) and the keys of
// their userInfo.
namespace LinkNotification {
// userInfo: "code", "data" (array of camera records), "server_ts", "retained"
inline constexpr const char* kMqttInfo = "QZMqttInfoNotification";
// userInfo: "talk", "server_ts", "proto"; never for retained copies
inline constexpr const char* kMqttTalk = "QZMqttTalkNotification";
// userInfo: "state" (the camera's state object, retained copies and the will included)
inline constexpr const char* kMqttState = "QZMqttStateNotification";
}  // namespace LinkNotification
