/*
 * Counts screen appearances in user defaults. Once the count reaches the configured threshold
 * while ad popups are on, it resets the count and presents the ad screen over the given screen.
 */
#include "account/AdPopupCounter.h"

#include "core/QZUserSettingsManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Storyboard.h"

namespace AdPopupCounter {

void countAppearance(const std::shared_ptr<ui::ViewController>& screen) {
    auto& defaults = base::UserDefaults::standard();
    const auto& settings = QZUserSettingsManager::sharedInstance();
    const int64_t count = defaults.integerForKey(kKey) + 1;
    defaults.setInteger(count, kKey);
    // With popups off, the count keeps growing. With a threshold of 5, the fifth appearance shows
    // the ad and the count returns to 0.
    if (count < settings.showAdsPopupClick() || !settings.showAdsPopup()) return;
    defaults.setInteger(0, kKey);
    if (auto ad = ui::Storyboard::main()->instantiateViewController(kAdScreenIdentifier)) screen->present(ad, true);
}

}  // namespace AdPopupCounter
