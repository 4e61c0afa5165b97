#pragma once
// The user-defaults keys the camera's capture reads while it runs: on every picture, at each sound
// level tick, when motion or sound triggers and while a detection recording is written. The camera
// screen writes them (from its switches and from the camera record the service sends); the
// capture reads them where it needs them instead of being told, so a change applies from the next
// picture or tick on, whichever thread it runs on.
namespace CaptureKey {
// YES while night mode is on. Written by the camera screen (its night switch, the camera record);
// read by YMVideoCapture on every picture.
inline constexpr const char* kNightModeEnabled = "nightModeEnabled";
// YES when motion raises an alert. Written by the camera screen from the camera record; read by
// YMVideoCapture when motion starts.
inline constexpr const char* kVideoMotionEnabled = "videoMotionEnabled";
// YES when sound raises an alert. Written by the camera screen from the camera record; read by
// YMAudioCapture at a loud level tick.
inline constexpr const char* kAudioMotionEnabled = "audioMotionEnabled";
// YES when motion starts a recording. Written by the camera screen from the recording settings;
// read by DetectionRecorder when motion or sound triggers.
inline constexpr const char* kAutoVideoDetectorRecord = "autoVideoDetectorRecord";
// YES when sound starts a recording. Written by the camera screen from the recording settings;
// read by YMAudioCapture at a loud level tick and by DetectionRecorder when sound triggers.
inline constexpr const char* kAutoAudioDetectorRecord = "autoAudioDetectorRecord";
// Seconds of a detection recording. Written by the camera screen from the recording settings;
// read by DetectionRecorder when a recording starts.
inline constexpr const char* kRecordTimeSetting = "recordTimeSetting";
}  // namespace CaptureKey

// Also read by the capture, and kept with the keys start-up resets (core/DefaultsKeys.h):
// - DefaultsKey::kIsStreamMuted: YES while the camera's microphone is off. Written by the camera
//   screen's microphone switch, cleared by AppDelegate at each launch; read by YMAudioCapture at
//   each level tick and by DetectionRecorder for every block of sound it would record.
// - DefaultsKey::kAlreadyVideoRecordStarted: YES from a detection's trigger until its recording's
//   end has been announced. Written by DetectionRecorder, cleared by AppDelegate at each launch;
//   read by YMVideoCapture and YMAudioCapture before they trigger, and by DetectionRecorder.
// - DefaultsKey::kOneCodePerDevice: this phone's camera code. Written by PhoneCodeActivation; read
//   by the detection alerts, the snapshot and the recording uploads.
