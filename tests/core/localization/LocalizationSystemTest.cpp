/*
 * Tests QZLocalizationSystem, the shared object that picks a language, keeps the choice under
 * kCurrentLanguage in user defaults, and looks up texts in that language's table with the English
 * table behind it. SetUp writes en, de, fr and a UTF-16 zh-Hant table and prefers en-US. The
 * helpers read and write the stored choice directly, and tests call relaunch() where the language
 * must be settled again from files or stored choices.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ResourceFixture.h"
#include "core/DefaultsKeys.h"
#include "core/QZLocalizationSystem.h"
#include "platform/base/UserDefaults.h"

namespace {

class LocalizationSystem : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // The en table gives echo.key real text, so a table whose text equals its key can be seen
        // falling back to English.
        writeTable("en", R"("greeting" = "Hello"; "only.en" = "Only English"; "echo.key" = "English echo";)");
        // A text equal to its key counts as missing.
        writeTable("de", "/* German */\n\"greeting\" = \"Hallo\";\n\"echo.key\" = \"echo.key\";\n");
        writeTable("fr", R"("greeting" = "Bonjour";)");
        // A byte-order mark followed by UTF-16 units, each written low byte first, so loading this
        // table needs the BOM and little-endian decoding to be honoured.
        std::u16string chinese = u"\uFEFF\"greeting\" = \"\u4F60\u597D\";";
        std::string bytes;
        for (char16_t unit : chinese) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        writeTable("zh-Hant", bytes);
        preferLanguages({"en-US"});
    }

    QZLocalizationSystem& system() { return QZLocalizationSystem::sharedInstance(); }
    std::string text(const std::string& key, const std::string& value = "") {
        return system().localizedStringForKey(key, value);
    }
    // An empty string stands for no stored choice.
    std::string stored() { return base::UserDefaults::standard().stringForKey(DefaultsKey::kCurrentLanguage).value_or(""); }
    void store(const std::string& language) {
        base::UserDefaults::standard().setString(language, DefaultsKey::kCurrentLanguage);
    }
};

// A key the chosen table lacks comes from English, but a given default text wins over the English
// fallback. A key missing everywhere gives the default or else the key itself.
TEST_F(LocalizationSystem, LooksUpTheChosenTableWithEnglishBehindIt) {
    struct Case {
        std::string language;
        std::string key;
        std::string value;
        std::string expected;
    } cases[] = {
        {"de", "greeting", "", "Hallo"},
        {"de", "only.en", "", "Only English"},
        {"de", "only.en", "Default text", "Default text"},
        {"de", "echo.key", "", "English echo"},
        {"de", "missing.everywhere", "", "missing.everywhere"},
        {"de", "missing.everywhere", "Default text", "Default text"},
        {"fr", "greeting", "", "Bonjour"},
        {"zh-Hant", "greeting", "", "\u4F60\u597D"},
        {"zh-Hant", "only.en", "", "Only English"},
        {"en", "greeting", "", "Hello"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language + " " + c.key + " '" + c.value + "'");
        system().setLanguage(c.language);
        EXPECT_EQ(text(c.key, c.value), c.expected);
    }
}

// Without en.lproj there is no default bundle. only.en then comes back as its key, while the
// German table still answers.
TEST_F(LocalizationSystem, EnglishFallbackNeedsTheEnglishTable) {
    std::filesystem::remove_all(root_ + "/en.lproj");
    relaunch();
    EXPECT_EQ(system().defaultBundle(), nullptr);
    system().setLanguage("de");
    EXPECT_EQ(text("only.en"), "only.en");
    EXPECT_EQ(text("greeting"), "Hallo");
}

// An empty code stores the first system language whole (fr-CA), while getLanguage reports fr.
TEST_F(LocalizationSystem, SetLanguageWithoutCodeTakesTheSystemLanguageWhole) {
    preferLanguages({"fr-CA", "en"});
    system().setLanguage("");
    EXPECT_EQ(stored(), "fr-CA");
    // No fr-CA table: the main bundle answers, and it picks fr for fr-CA.
    EXPECT_EQ(text("greeting"), "Bonjour");
    EXPECT_EQ(system().getLanguage(), "fr");
}

TEST_F(LocalizationSystem, LanguageWithoutTableKeepsTheChoiceAndUsesTheMainBundle) {
    system().setLanguage("de");
    system().setLanguage("es");
    EXPECT_EQ(stored(), "es");
    EXPECT_EQ(text("greeting"), "Hello");
    // The current language was dropped, so the stored choice is settled again: no "es" table, so
    // the choice is taken whole, has no folder, and no language results.
    EXPECT_EQ(system().getLanguage(), "");
}

TEST_F(LocalizationSystem, GetLanguageSettlesFromStoredChoiceOrSystem) {
    struct Case {
        const char* name;
        std::string storedChoice;
        std::vector<std::string> system;
        std::string expected;
        std::string greeting;  // the bundle in use afterwards
    } cases[] = {
        {"stored choice with region is cut", "de-AT", {"en"}, "de", "Hello"},
        {"system language is cut", "", {"fr-CA"}, "fr", "Bonjour"},
        {"no choice and no table for the system language", "", {"ja-JP"}, "ru", "Hello"},
        {"zh-Hant tried as zh first, then whole", "zh-Hant", {"en"}, "zh-Hant", "\u4F60\u597D"},
        {"stored choice without any table", "pt-BR", {"en"}, "", "Hello"},
    };
    // After each relaunch the stored choice must be left exactly as it was, whatever language was
    // settled from it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferLanguages(c.system);
        store(c.storedChoice);
        relaunch();
        EXPECT_EQ(system().getLanguage(), c.expected);
        EXPECT_EQ(text("greeting"), c.greeting);
        EXPECT_EQ(stored(), c.storedChoice);
    }
}

// The settled language is cached: a new stored value has no effect until resetLocalization makes
// the system settle again.
TEST_F(LocalizationSystem, SettledLanguageIsKeptUntilReset) {
    store("de");
    EXPECT_EQ(system().getLanguage(), "de");
    store("fr");
    EXPECT_EQ(system().getLanguage(), "de");
    system().resetLocalization();
    EXPECT_EQ(system().getLanguage(), "fr");
}

// Setting the language already in use writes nothing to user defaults and keeps the German table.
TEST_F(LocalizationSystem, SettingTheCurrentLanguageAgainWritesNothing) {
    system().setLanguage("de");
    store("changed elsewhere");
    system().setLanguage("de");
    EXPECT_EQ(stored(), "changed elsewhere");
    EXPECT_EQ(text("greeting"), "Hallo");
}

// Reset switches lookups to the main bundle, which picks fr from the preferences, still with
// English behind it. The stored choice stays de.
TEST_F(LocalizationSystem, ResetReturnsToTheMainBundle) {
    preferLanguages({"fr"});
    system().setLanguage("de");
    EXPECT_EQ(text("greeting"), "Hallo");
    system().resetLocalization();
    EXPECT_EQ(text("greeting"), "Bonjour");
    EXPECT_EQ(text("only.en"), "Only English");
    EXPECT_EQ(stored(), "de");
}

}  // namespace
