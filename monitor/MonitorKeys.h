#pragma once
// Names the monitor screen shares with the rest of the application: its stored keys, the notice
// of its Reconnect road and the setting that names its banner ad unit.
namespace MonitorKey {
// User defaults: the quality level last chosen on a monitor (0 FHD, 1 HD, 2 SD).
inline constexpr const char* kQualityLevel = "qzQualityLevel";
// Configuration: the banner ad unit shown on the monitor when ads are on.
inline constexpr const char* kBannerAdUnit = "monitor_banner_ad_unit";
inline constexpr const char* kDefaultBannerAdUnit = "zorvik-monitor-banner";
}  // namespace MonitorKey

namespace MonitorSegue {
inline constexpr const char* kMotionSettings = "motionSettings";
inline constexpr const char* kAudioMotionSettings = "audioMotionSettings";
inline constexpr const char* kBrightnessSettings = "brightnessSettings";
inline constexpr const char* kSendSound = "sendSound";
}  // namespace MonitorSegue
