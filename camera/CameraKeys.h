#pragma once
// Names the camera screen keeps: its user-defaults keys, its local notice and the journal and
// report events that several of its files write.
namespace CameraKey {
// Integer 0..2: the WHIP quality level (0 FHD, 1 HD, 2 SD).
inline constexpr const char* kWhipQualityLevel = "qz_whip_quality_level";
// YES once the camera's push pre-prompt was presented on this installation.
inline constexpr const char* kPushPrimerShownOnce = "qzCamPushPrimerShownOnce";
}  // namespace CameraKey

namespace CameraNotice {
// The local notice posted a minute after the camera went to the background.
inline constexpr const char* kBackgroundIdentifier = "qz.cam.bg";
inline constexpr const char* kBackgroundTextKey = "bg.push_audio_only";
}  // namespace CameraNotice
