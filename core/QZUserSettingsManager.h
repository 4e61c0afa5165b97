#pragma once
// The process-wide settings store: the server-set ad and timer switches of the current run (memory
// only; start-up fills them on every launch), the chosen interface language, and the two values that
// identify the caller to the service: the user identifier and the API token.
#include <cstdint>
#include <string>

namespace base {
class UserDefaults;
}

class QZUserSettingsManager {
public:
    static QZUserSettingsManager& sharedInstance();
    // A store with the initial switches; the shared one is made so on first use.
    QZUserSettingsManager() = default;

    bool showAdsPopup() const { return showAdsPopup_; }
    void setShowAdsPopup(bool value) { showAdsPopup_ = value; }
    // The name is spelled so by the screens that read it.
    bool showAdsInMonotor() const { return showAdsInMonotor_; }
    void setShowAdsInMonotor(bool value) { showAdsInMonotor_ = value; }
    bool showAdsInWatch() const { return showAdsInWatch_; }
    void setShowAdsInWatch(bool value) { showAdsInWatch_ = value; }
    int64_t showAdsPopupClick() const { return showAdsPopupClick_; }
    void setShowAdsPopupClick(int64_t value) { showAdsPopupClick_ = value; }
    bool useUpdateInfoTimer() const { return useUpdateInfoTimer_; }
    void setUseUpdateInfoTimer(bool value) { useUpdateInfoTimer_ = value; }
    bool useReconnectStreamTimer() const { return useReconnectStreamTimer_; }
    void setUseReconnectStreamTimer(bool value) { useReconnectStreamTimer_ = value; }
    int64_t updateInfoTimerSec() const { return updateInfoTimerSec_; }
    void setUpdateInfoTimerSec(int64_t value) { updateInfoTimerSec_ = value; }

    base::UserDefaults& userDefaults() const;
    // The chosen interface language code; empty when none was chosen.
    std::string currentLanguage() const;
    void setCurrentLanguage(const std::string& language);

    // "user_id" of service requests: the account id when signed in, else the phone's connect code;
    // never absent (empty text instead).
    std::string getUserIdentifier() const;
    // "token" of service requests: 40 lower-case hex digits of SHA-1(identifier, salt, "@", identifier).
    std::string makeToken() const;

private:
    bool showAdsPopup_ = true;
    bool showAdsInMonotor_ = true;
    bool showAdsInWatch_ = true;
    int64_t showAdsPopupClick_ = 5;
    bool useUpdateInfoTimer_ = false;
    bool useReconnectStreamTimer_ = false;
    int64_t updateInfoTimerSec_ = 0;
};
