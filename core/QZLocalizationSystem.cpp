/*
 * Holds the current language, and the bundle that texts are read from, in one process-wide state.
 * setLanguage and getLanguage point that bundle at a language folder, or back at the main bundle
 * when there is none. localizedStringForKey reads from the bundle and falls back to the English
 * bundle held by the shared instance. On first use, the choice kept in the settings store decides
 * the language.
 */
#include "QZLocalizationSystem.h"

#include "core/QZUserSettingsManager.h"
#include "platform/base/Bundle.h"

namespace {

constexpr const char* kLanguageFolderType = "lproj";
constexpr const char* kEnglish = "en";
// The language reported when neither a stored choice nor the system's language has a table.
constexpr const char* kLanguageWithoutChoice = "ru";

// Process-wide, as the texts of every screen are.
struct LocalizationState {
    std::shared_ptr<base::Bundle> bundle;
    std::string language;
};

LocalizationState& state() {
    static auto* current = new LocalizationState();  // never destroyed: texts are read during exit
    return *current;
}

std::shared_ptr<base::Bundle> languageBundle(const std::string& language) {
    // A null result (no such folder) is how callers learn that a language has no table; the
    // resource is named after the language code, with the folder type as its type.
    return base::Bundle::withPath(base::Bundle::main()->pathForResource(language, kLanguageFolderType));
}

std::string systemLanguage() {
    auto preferred = base::Bundle::preferredLanguages();
    return preferred.empty() ? "" : preferred.front();
}

std::string storedChoice() { return QZUserSettingsManager::sharedInstance().currentLanguage(); }

}  // namespace

QZLocalizationSystem& QZLocalizationSystem::sharedInstance() {
    static auto* shared = new QZLocalizationSystem();
    return *shared;
}

QZLocalizationSystem::QZLocalizationSystem() : defaultBundle_(languageBundle(kEnglish)) {
    state().bundle = base::Bundle::main();
}

void QZLocalizationSystem::resetForTesting() {
    base::Bundle::resetMainForTesting();
    state() = LocalizationState{};
    auto& shared = sharedInstance();
    shared.defaultBundle_ = languageBundle(kEnglish);
    state().bundle = base::Bundle::main();
}

std::string QZLocalizationSystem::localizedStringForKey(const std::string& key, const std::string& value) {
    auto text = state().bundle->localizedStringForKey(key, value);
    // Only an unchanged key counts as a miss; when defaultBundle_ is null, that unchanged key is
    // returned as is.
    if (text == key && defaultBundle_) return defaultBundle_->localizedStringForKey(key, value);
    return text;
}

void QZLocalizationSystem::setLanguage(const std::string& language) {
    // The empty check stops an unsettled state from matching an empty request, so setLanguage("")
    // always goes on to resolve the system language.
    if (!state().language.empty() && state().language == language) return;
    auto chosen = language.empty() ? systemLanguage() : language;
    state().language = chosen;
    // The choice is stored before the table check, so a language without a folder is still
    // remembered while texts go back to the main bundle.
    QZUserSettingsManager::sharedInstance().setCurrentLanguage(chosen);
    if (auto bundle = languageBundle(chosen)) {
        state().bundle = bundle;
    } else {
        resetLocalization();
    }
}

std::string QZLocalizationSystem::getLanguage() {
    if (!state().language.empty()) return state().language;
    auto stored = storedChoice();
    auto candidate = stored.empty() ? systemLanguage() : stored;
    // The region is cut off: "pt-BR" becomes "pt". A code without a dash stays whole, because npos
    // as a length keeps the rest of the string.
    candidate = candidate.substr(0, candidate.find('-'));
    if (languageBundle(candidate)) {
        state().language = candidate;
        return candidate;
    }
    // Here the candidate had no table. With no stored choice, the fixed fallback is reported while
    // texts stay on the main bundle; a stored choice is kept as stored, without cutting off its
    // region.
    resetLocalization();
    stored = storedChoice();
    if (stored.empty()) {
        state().language = kLanguageWithoutChoice;
        return state().language;
    }
    state().language = stored;
    if (auto bundle = languageBundle(stored)) {
        state().bundle = bundle;
    } else {
        resetLocalization();
    }
    return state().language;
}

void QZLocalizationSystem::resetLocalization() {
    state().language.clear();
    state().bundle = base::Bundle::main();
}

std::string localized(const std::string& key, const std::string& fallback) {
    return QZLocalizationSystem::sharedInstance().localizedStringForKey(key, fallback);
}
