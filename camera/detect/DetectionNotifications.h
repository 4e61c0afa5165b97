#pragma once
// The user-defaults keys and notifications that motion and sound detection, the detection
// recordings and the camera screen share.
namespace DetectionKey {
inline constexpr const char* kVideoMotionEnabled = "videoMotionEnabled";
inline constexpr const char* kAudioMotionEnabled = "audioMotionEnabled";
inline constexpr const char* kAutoVideoDetectorRecord = "autoVideoDetectorRecord";
inline constexpr const char* kAutoAudioDetectorRecord = "autoAudioDetectorRecord";
inline constexpr const char* kRecordTimeSetting = "recordTimeSetting";
inline constexpr const char* kIsStreamMuted = "isStreamMuted";
// YES from a detection's trigger until its recording's end has been announced.
inline constexpr const char* kAlreadyVideoRecordStarted = "alreadyVideoRecordStarted";
}  // namespace DetectionKey

namespace DetectionNotification {
// Posted by the sound detection when it wants a recording.
inline constexpr const char* kStartAutoRecording = "StartAutoRecording";
// Posted for a remote notification that asks the camera to stop recording.
inline constexpr const char* kStopFromPush = "stopFromPush";
}  // namespace DetectionNotification
