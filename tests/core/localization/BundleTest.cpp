/*
 * Tests base::Bundle's choice of language and its string tables. bestLocalization is checked as a
 * pure function of available and preferred tags. languageFromEnvironment is checked with the
 * locale variables cleared and restored by EnvironmentLocale. MainBundle writes en, de and fr
 * Localizable tables through ResourceFixture and sets the preferred languages before each
 * Bundle::main() call, so every lookup goes through the table picked for those preferences.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "ResourceFixture.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

namespace {

using base::Bundle;

// The cases show the matching rules. A region is dropped (fr-CA gives fr), an underscore counts as
// a hyphen, and letter case is ignored. zh-TW maps to zh-Hant and zh-CN to zh-Hans, and pt finds
// pt-BR. The first preferred tag with a match wins, no match gives en, and with no en available
// the result is empty.
TEST(BundleLanguages, BestLocalizationFollowsThePreferredOrder) {
    const std::vector<std::string> shipped = {"de", "en", "fr", "pt-BR", "zh-Hans", "zh-Hant"};
    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string> available;
        std::string expected;
    } cases[] = {
        {{"de"}, shipped, "de"},
        {{"fr-CA"}, shipped, "fr"},
        {{"de_DE"}, shipped, "de"},
        {{"EN-us"}, shipped, "en"},
        {{"zh-Hant"}, shipped, "zh-Hant"},
        {{"zh-Hant-HK"}, shipped, "zh-Hant"},
        {{"zh-TW"}, shipped, "zh-Hant"},
        {{"zh-CN"}, shipped, "zh-Hans"},
        {{"pt"}, shipped, "pt-BR"},
        {{"ja", "fr-FR", "de"}, shipped, "fr"},
        {{"ja"}, shipped, "en"},
        {{}, shipped, "en"},
        {{"ja"}, {"de", "fr"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.preferred) + " of " + testing::PrintToString(c.available));
        EXPECT_EQ(Bundle::bestLocalization(c.available, c.preferred), c.expected);
    }
}

class EnvironmentLocale : public testing::Test {
protected:
    // Each variable is saved before it is unset, so every test starts with none of the three set.
    // saved_ follows the order of kNames, which TearDown relies on to restore or unset each one.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i]) {
                setenv(kNames[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(kNames[i]);
            }
        }
    }
    static constexpr std::array<const char*, 3> kNames = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

// LC_MESSAGES stays cleared, so only LC_ALL and LANG decide. LC_ALL wins, and an empty LC_ALL is
// skipped. The codeset after "." and the modifier after "@" are dropped and "_" becomes "-". C,
// POSIX or no variable at all give en.
TEST_F(EnvironmentLocale, GivesTheLanguageTagOfTheFirstSetVariable) {
    struct Case {
        const char* lcAll;
        const char* lang;
        std::string expected;
    } cases[] = {
        {nullptr, "de_DE.UTF-8", "de-DE"},
        {nullptr, "fr_CA", "fr-CA"},
        {nullptr, "sr_RS@latin", "sr-RS"},
        {"ru_RU.UTF-8", "de_DE.UTF-8", "ru-RU"},
        {"", "de_DE.UTF-8", "de-DE"},
        {nullptr, "C.UTF-8", "en"},
        {nullptr, "POSIX", "en"},
        {nullptr, nullptr, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " / " + (c.lang ? c.lang : "-"));
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(Bundle::languageFromEnvironment(), c.expected);
    }
}

class MainBundle : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // Entries use the "key" = "value"; form, and the en table alone carries only.en.
        writeTable("en", R"("greeting" = "Hello"; "only.en" = "Only English";)");
        writeTable("de", R"("greeting" = "Hallo";)");
        writeTable("fr", R"("greeting" = "Bonjour";)");
    }
};

TEST_F(MainBundle, ReadsTheTableOfTheBestPreferredLanguage) {
    struct Case {
        std::vector<std::string> preferred;
        std::string localization;
        std::string greeting;
    } cases[] = {
        {{"fr-CA"}, "fr", "Bonjour"},
        {{"de-AT", "fr"}, "de", "Hallo"},
        {{"ja-JP"}, "en", "Hello"},
    };
    // Bundle::main() is asked again after each preferLanguages call, so the bundle follows the
    // current preferences; de-AT picks de even though fr is listed second.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.preferred));
        preferLanguages(c.preferred);
        auto bundle = Bundle::main();
        EXPECT_EQ(bundle->localization(), c.localization);
        EXPECT_EQ(bundle->localizedStringForKey("greeting", ""), c.greeting);
    }
}

TEST_F(MainBundle, MissingKeysGiveTheDefaultTextElseTheKey) {
    preferLanguages({"de"});
    auto bundle = Bundle::main();
    EXPECT_EQ(bundle->localizedStringForKey("only.en", ""), "only.en");  // tables are not merged
    EXPECT_EQ(bundle->localizedStringForKey("only.en", "Fallback"), "Fallback");
    EXPECT_EQ(bundle->localizedStringForKey("greeting", "Fallback"), "Hallo");
    // The third argument names a table that was never written, so the key comes back even though
    // Localizable has a greeting.
    EXPECT_EQ(bundle->localizedStringForKey("greeting", "", "Other"), "greeting");
}

// The application's name is kept in English only: every language shows it.
TEST_F(MainBundle, ATableTheLanguageLacksIsTheEnglishOne) {
    std::ofstream(root_ + "/en.lproj/InfoPlist.strings") << R"("CFBundleDisplayName" = "Zorvik";)";
    preferLanguages({"de"});
    EXPECT_EQ(Bundle::main()->localizedStringForKey("CFBundleDisplayName", "", "InfoPlist"), "Zorvik");
    EXPECT_EQ(Bundle::main()->localizedStringForKey("only.en", ""), "only.en") << "a table it has stays its own";
}

// pathForResource gives the folder path, or an empty string when the folder is missing. withPath
// gives a bundle for an existing folder and null otherwise, and localizations() lists the three
// folders written in SetUp.
TEST_F(MainBundle, LanguageFolderBundleReadsItsOwnTable) {
    preferLanguages({"de"});
    auto folder = Bundle::main()->pathForResource("fr", "lproj");
    EXPECT_EQ(folder, root_ + "/fr.lproj");
    auto french = Bundle::withPath(folder);
    ASSERT_NE(french, nullptr);
    EXPECT_EQ(french->localizedStringForKey("greeting", ""), "Bonjour");
    EXPECT_EQ(Bundle::main()->pathForResource("es", "lproj"), "");
    EXPECT_EQ(Bundle::withPath(root_ + "/es.lproj"), nullptr);
    EXPECT_EQ(Bundle::main()->localizations(), (std::vector<std::string>{"de", "en", "fr"}));
}

TEST_F(MainBundle, BrokenTableGivesNoTextsAndSaysWhere) {
    writeTable("de", "\"greeting\" = \"Hallo\"\n\"x\" = \"y\";");
    preferLanguages({"de"});
    base::Log::startCapture();
    EXPECT_EQ(Bundle::main()->localizedStringForKey("greeting", ""), "greeting");
    auto lines = base::Log::stopCapture();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("de.lproj/Localizable.strings"), std::string::npos);
    EXPECT_NE(lines[0].find("line 2"), std::string::npos);
}

}  // namespace
