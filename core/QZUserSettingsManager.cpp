/*
 * Reads and writes the language choice and the caller's identifier in the standard user defaults.
 * It derives the request token from that identifier and a configured salt.
 */
#include "core/QZUserSettingsManager.h"

#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/UserDefaults.h"

QZUserSettingsManager& QZUserSettingsManager::sharedInstance() {
    static QZUserSettingsManager* shared = new QZUserSettingsManager();
    return *shared;
}

base::UserDefaults& QZUserSettingsManager::userDefaults() const { return base::UserDefaults::standard(); }

std::string QZUserSettingsManager::currentLanguage() const {
    return userDefaults().stringForKey(DefaultsKey::kCurrentLanguage).value_or("");
}

void QZUserSettingsManager::setCurrentLanguage(const std::string& language) {
    userDefaults().setString(language, DefaultsKey::kCurrentLanguage);
    // Flushed at once, so the choice is written out right after switching rather than at some
    // later save.
    userDefaults().synchronize();
}

std::string QZUserSettingsManager::getUserIdentifier() const {
    auto& defaults = userDefaults();
    // The logged-in flag selects the account id key, otherwise the connect code key; a missing
    // value becomes empty text.
    const char* key = defaults.boolForKey(DefaultsKey::kUserLoggedIn) ? DefaultsKey::kUserID : DefaultsKey::kOneCodePerDevice;
    return defaults.stringForKey(key).value_or("");
}

std::string QZUserSettingsManager::makeToken() const {
    const std::string identifier = getUserIdentifier();
    const std::string salt = base::Config::shared().secret(base::ConfigKey::kRequestTokenSalt);
    // An identifier X and salt S hash the text "XS@X".
    return base::crypto::sha1Hex(identifier + salt + "@" + identifier);
}
