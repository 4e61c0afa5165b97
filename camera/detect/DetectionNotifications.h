#pragma once
// The notifications that motion and sound detection and the detection recordings share (their
// stored settings: CaptureKeys.h).
namespace DetectionNotification {
// Posted by the sound detection when it wants a recording.
inline constexpr const char* kStartAutoRecording = "StartAutoRecording";
// Posted for a remote notification that asks the camera to stop recording.
inline constexpr const char* kStopFromPush = "stopFromPush";
}  // namespace DetectionNotification
