#pragma once
// The server settings of this run: start-up copies the cached "apiSettings" dictionary (ad
// switches, the info-poll switch and period, the hourly-restart switch, the ad pop-up interval)
// into the settings store. An absent key reads as off or 0, so a missing ad key leaves that ad
// on and a missing timer switch leaves that timer off; a pop-up interval below 1 becomes 5 and a
// poll period below 1 becomes 10 s, whether or not anything was cached.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

class QZUserSettingsManager;

namespace LaunchSettings {

inline constexpr int64_t kFallbackPopupInterval = 5;
inline constexpr int64_t kFallbackInfoPollSeconds = 10;

// apiSettings: the cached dictionary, or anything else when nothing usable is cached.
void apply(const nlohmann::json& apiSettings, QZUserSettingsManager& settings);

}  // namespace LaunchSettings
