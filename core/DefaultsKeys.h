#pragma once
// User-defaults keys that several parts of the application share.
namespace DefaultsKey {
inline constexpr const char* kUserLoggedIn = "userLoggedIn";
inline constexpr const char* kUserID = "userID";
inline constexpr const char* kUserEmail = "userEmail";
inline constexpr const char* kIsFBUser = "isFBUser";
inline constexpr const char* kOneCodePerDevice = "oneCodePerDevice";
inline constexpr const char* kCurrentLanguage = "currentLanguage";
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
// The camera code the camera list opens again on AppNotification::kReconnect.
inline constexpr const char* kReconnectCode = "codeValueSegue";
}  // namespace DefaultsKey
