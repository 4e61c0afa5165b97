#pragma once
// Lets the user run the application in a language other than the system's. Every interface text
// is looked up by a dotted key ("net.offline") in the string table of the chosen language, with
// the English table behind it; the choice is kept in the settings store ("currentLanguage"). The
// language chooser calls setLanguage(); start-up re-applies the stored choice. Main thread only.
#include <memory>
#include <string>

namespace base {
class Bundle;
}

class QZLocalizationSystem {
public:
    static QZLocalizationSystem& sharedInstance();

    // The text of the key in the current language. Where the current table gives back the key
    // itself (missing with an empty default, or a text equal to its key), the English table answers.
    std::string localizedStringForKey(const std::string& key, const std::string& value);
    // Switches to the language (empty: the system's first preferred language) and stores the
    // choice; a language without a table of its own leaves the texts to the main bundle.
    void setLanguage(const std::string& language);
    // The current language code, settled from the stored choice or the system's language on first
    // use; empty when none could be settled.
    std::string getLanguage();
    // Forgets the current language and reads texts from the main bundle again.
    void resetLocalization();

    // The bundle of the English table; nullptr when the application has none.
    std::shared_ptr<base::Bundle> defaultBundle() const { return defaultBundle_; }
    void setDefaultBundle(std::shared_ptr<base::Bundle> bundle) { defaultBundle_ = std::move(bundle); }

    // Starts over on the current resource root and preferred languages, as a new launch would.
    static void resetForTesting();

    QZLocalizationSystem();
    QZLocalizationSystem(const QZLocalizationSystem&) = delete;
    QZLocalizationSystem& operator=(const QZLocalizationSystem&) = delete;

private:
    std::shared_ptr<base::Bundle> defaultBundle_;
};

// The text of the key in the chosen language (the fallback where no table has it).
std::string localized(const std::string& key, const std::string& fallback = "");
