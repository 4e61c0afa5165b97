#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "platform/base/Bundle.h"

namespace {

// The tests run from the source tree, where the application's resources live.
constexpr const char* kResources = "resources";

base::StringsTable readTable(const std::string& language) {
    std::ifstream file(std::string(kResources) + "/" + language + ".lproj/Localizable.strings", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string error;
    auto table = base::parseStrings(bytes, &error);
    EXPECT_TRUE(table.has_value()) << language << ": " << error;
    return table.value_or(base::StringsTable{});
}

std::vector<std::string> formatSpecifiers(const std::string& text) {
    static const std::regex specifier("%(l{0,2}[di]|@|[fs])");
    std::vector<std::string> found;
    for (std::sregex_iterator match(text.begin(), text.end(), specifier), end; match != end; ++match) {
        found.push_back(match->str());
    }
    return found;
}

TEST(ShippedTables, EveryLanguageParsesAndMatchesTheEnglishKeysAndPlaceholders) {
    auto languages = base::Bundle(kResources, "").localizations();
    for (const char* required : {"en", "de", "fr", "zh-Hant", "ru"}) {
        EXPECT_NE(std::find(languages.begin(), languages.end(), required), languages.end()) << required;
    }
    auto english = readTable("en");
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        for (const auto& [key, text] : readTable(language)) {
            auto source = english.find(key);
            ASSERT_NE(source, english.end()) << key << " has no English text";
            EXPECT_EQ(formatSpecifiers(text), formatSpecifiers(source->second)) << key;
            EXPECT_FALSE(text.empty()) << key;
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
    for (const char* key : {"net.offline", "net.online", "bg.push_audio_only", "monitoring.record_alert_success"}) {
        EXPECT_FALSE(english[key].empty()) << key;
    }
}

}  // namespace
