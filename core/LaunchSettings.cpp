/*
 * Copies the cached server dictionary into the settings store, negating the "noshow" ad keys.
 * Afterwards, any pop-up interval or poll period below 1 is replaced with its fallback.
 */
#include "core/LaunchSettings.h"

#include <nlohmann/json.hpp>

#include "core/QZUserSettingsManager.h"
#include "platform/base/Values.h"

namespace LaunchSettings {

namespace {

// Missing keys and values that base::values::boolValue reads as false both give false.
bool flag(const nlohmann::json& cached, const char* key) {
    const auto* value = base::values::find(cached, key);
    return value && base::values::boolValue(*value);
}

// Missing keys give 0, which copyCached treats as "leave the stored value alone".
int64_t number(const nlohmann::json& cached, const char* key) {
    const auto* value = base::values::find(cached, key);
    return value ? base::values::integerValue(*value) : 0;
}

void copyCached(const nlohmann::json& cached, QZUserSettingsManager& settings) {
    settings.setShowAdsPopup(!flag(cached, "noshow_ads_popup"));
    settings.setShowAdsInMonotor(!flag(cached, "noshow_ads_inmonitor"));
    settings.setShowAdsInWatch(!flag(cached, "noshow_ads_inwatch"));
    settings.setUseUpdateInfoTimer(flag(cached, "use_updateinfotimer"));
    settings.setUseReconnectStreamTimer(flag(cached, "use_reconnect_stream_timer"));
    // A zero or missing number is not written, so the store keeps whatever interval or period it
    // already held.
    if (const int64_t interval = number(cached, "show_ads_popup_click")) settings.setShowAdsPopupClick(interval);
    if (const int64_t period = number(cached, "updateinfotimer_sec")) settings.setUpdateInfoTimerSec(period);
}

}  // namespace

void apply(const nlohmann::json& apiSettings, QZUserSettingsManager& settings) {
    if (apiSettings.is_object()) copyCached(apiSettings, settings);
    // These checks run after the copy, and also when nothing usable was cached. For example, a
    // stored interval of 0 or -3 becomes 5, while a cached 7 stays 7.
    if (settings.showAdsPopupClick() < 1) settings.setShowAdsPopupClick(kFallbackPopupInterval);
    if (settings.updateInfoTimerSec() < 1) settings.setUpdateInfoTimerSec(kFallbackInfoPollSeconds);
}

}  // namespace LaunchSettings
