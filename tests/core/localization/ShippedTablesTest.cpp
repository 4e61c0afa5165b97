/*
 * Checks the string tables shipped in the source tree's resources folder. Each language that
 * LanguagesVC offers must have a parseable table with exactly the English keys. Each of its texts
 * must be non-empty, have the same placeholder kinds in the same value order, and keep every brand
 * name the English text contains. Each text must also differ from the English unless listed as the
 * same word. A second test pins the English texts that helpers fall back on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "account/LanguagesVC.h"
#include "platform/base/Bundle.h"

namespace {

// The tests run from the source tree, where the application's resources live.
constexpr const char* kResources = "resources";

base::StringsTable readTable(const std::string& language) {
    std::ifstream file(std::string(kResources) + "/" + language + ".lproj/Localizable.strings", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    auto table = base::parseStrings(bytes, &error);
    // EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
    // returns a value; an unparseable table yields an empty table, so the callers go on and report
    // each key as missing.
    EXPECT_TRUE(table.has_value()) << language << ": " << error;
    return table.value_or(base::StringsTable{});
}

// The placeholders of a text in the order of the values they take: "%2$@ %1$d" and "%d %@" both
// give {"d", "@"}, so a translation may reorder them with position marks.
std::vector<std::string> placeholders(const std::string& text) {
    // Group 1 is an optional position 1 to 9 before "$", and group 2 is the kind: d or i with up
    // to two l's, @, f or s. Unnumbered placeholders take positions 1, 2, 3 in order. Example: for
    // "%2$@ %1$d" the multimap holds 2→"@" and 1→"d", and reading it in key order gives {"d",
    // "@"}. A multimap keeps two placeholders that share a position, so neither is lost.
    static const std::regex placeholder("%(?:([1-9])\\$)?(l{0,2}[di]|@|[fs])");
    std::multimap<int, std::string> byPosition;
    int next = 1;
    for (std::sregex_iterator match(text.begin(), text.end(), placeholder), end; match != end; ++match) {
        const int position = (*match)[1].matched ? std::stoi((*match)[1].str()) : next++;
        byPosition.emplace(position, (*match)[2].str());
    }
    std::vector<std::string> kinds;
    for (const auto& [position, kind] : byPosition) kinds.push_back(kind);
    return kinds;
}

// Loads the chooser's view before reading languageKeys; the test below pins the resulting list at
// 23 languages.
std::vector<std::string> chooserLanguages() {
    auto chooser = std::make_shared<LanguagesVC>();
    chooser->loadViewIfNeeded();
    return chooser->languageKeys();
}

// Texts a translation keeps as the English on purpose: the same word in that language.
const std::set<std::string> kSameEverywhere = {"OK"};
const std::map<std::string, std::set<std::string>> kSameInLanguage = {
    {"da", {"menu.title", "monitoring.send_audio_stop", "Send"}},
    {"de", {"home.monitoring_title", "recorded_videos.videos_count"}},
    {"es", {"home.monitoring_title"}},
    {"fr", {"menu.title"}},
    {"id", {"menu.title"}},
    {"it", {"account.password", "home.monitoring_title", "menu.account", "menu.title"}},
    {"nb", {"Send"}},
    {"pl", {"menu.title"}},
    {"pt", {"menu.title"}},
};

// Names that stay as they are in every language.
const char* const kBrands[] = {"Zorvik", "Google", "Facebook"};

TEST(ShippedTables, EveryChooserLanguageHasEveryEnglishKeyTranslatedWithItsPlaceholders) {
    const auto english = readTable("en");
    const auto languages = chooserLanguages();
    // Adding or removing a chooser language fails here until the count changes, so the list the
    // loop checks cannot shrink unnoticed.
    ASSERT_EQ(languages.size(), 23u);
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        // A missing file is reported once and skipped; reading it would give an empty table and
        // one failure per English key.
        if (!std::filesystem::exists(std::string(kResources) + "/" + language + ".lproj/Localizable.strings")) {
            ADD_FAILURE() << "no string table";
            continue;
        }
        const auto table = readTable(language);
        // Keys found only in the translation fail here, and the loop below fails keys found only
        // in English, so together they require equal key sets.
        for (const auto& [key, text] : table) {
            EXPECT_TRUE(english.contains(key)) << key << " has no English text";
        }
        const auto same = kSameInLanguage.contains(language) ? kSameInLanguage.at(language) : std::set<std::string>{};
        for (const auto& [key, source] : english) {
            auto found = table.find(key);
            if (found == table.end()) {
                ADD_FAILURE() << key << " is missing";
                continue;
            }
            const std::string& text = found->second;
            EXPECT_FALSE(text.empty()) << key;
            // Compared by kind in value order: a translation may reorder with position marks, but
            // turning %d into %@ or dropping one fails.
            EXPECT_EQ(placeholders(text), placeholders(source)) << key << ": " << text;
            for (const char* brand : kBrands) {
                if (source.find(brand) != std::string::npos) {
                    EXPECT_NE(text.find(brand), std::string::npos) << key << " drops " << brand;
                }
            }
            // English is exempt because it is compared with itself; other exemptions come from
            // kSameEverywhere for every language and from kSameInLanguage for this one.
            if (language != "en" && !kSameEverywhere.contains(key) && !same.contains(key)) {
                EXPECT_NE(text, source) << key << " is left in English";
            }
        }
    }
}

TEST(ShippedTables, EnglishHasTheTextsTheHelpersFallBackOn) {
    auto english = readTable("en");
    std::pair<const char*, const char*> expected[] = {
        {"monitoring.offline_title", "Camera is offline"},
        {"monitoring.last_seen_fmt", "Last seen %@ ago"},
        {"monitoring.status_online", "Online"},
        {"monitoring.status_offline", "Offline"},
        {"monitoring.cam_bg_title", "The app is minimized on the camera phone \u2014 sound only"},
        {"talk.hold_hint", "Hold to talk\u2026"},
        {"recorded_videos.batch_done", "Saved %d of %d videos to Photos"},
    };
    for (const auto& [key, text] : expected) EXPECT_EQ(english[key], text) << key;
    // These keys need some English text, but their wording is not pinned.
    for (const char* key : {"net.offline", "net.online", "bg.push_audio_only", "monitoring.record_alert_success"}) {
        EXPECT_FALSE(english[key].empty()) << key;
    }
}

}  // namespace
