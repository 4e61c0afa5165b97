/*
 * Checks DurationFormatter::format, which turns seconds into a whole count of one given unit,
 * worded in a given language and optionally in a given grammatical case. Counts are rounded down:
 * 119 s is 1 minute and 86399 s is 23 hours. Plural words follow each language's own rules, and
 * language codes with a region or an underscore are accepted.
 */
#include <gtest/gtest.h>

#include "platform/base/DurationFormatter.h"

namespace {

using base::DurationFormatter;
using Unit = DurationFormatter::Unit;

// The unit is chosen by the caller: 3599 s asked in minutes stays 59 minutes and is not turned
// into an hour. 3 × 86400 + 5 s drops the 5 s and gives 3 days.
TEST(DurationFormatter, NamesTheUnitWithThePluralOfTheLanguage) {
    struct Case {
        int64_t seconds;
        Unit unit;
        std::string english;
        std::string german;
    } cases[] = {
        {60, Unit::Minute, "1 minute", "1 Minute"},
        {119, Unit::Minute, "1 minute", "1 Minute"},
        {120, Unit::Minute, "2 minutes", "2 Minuten"},
        {3599, Unit::Minute, "59 minutes", "59 Minuten"},
        {3600, Unit::Hour, "1 hour", "1 Stunde"},
        {86399, Unit::Hour, "23 hours", "23 Stunden"},
        {86400, Unit::Day, "1 day", "1 Tag"},
        {3 * 86400 + 5, Unit::Day, "3 days", "3 Tage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(DurationFormatter::format(c.seconds, c.unit, "en"), c.english);
        EXPECT_EQ(DurationFormatter::format(c.seconds, c.unit, "de"), c.german);
    }
}

// Russian takes one word form for 1 and 21, another for 2 and 22, and a third for 5. The form
// depends on the last digits and not only on whether the count is one.
TEST(DurationFormatter, FollowsPluralRulesBeyondOneAndMany) {
    struct Case {
        int64_t minutes;
        std::string russian;
    } cases[] = {{1, "1 минута"}, {2, "2 минуты"}, {5, "5 минут"}, {21, "21 минута"}, {22, "22 минуты"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(DurationFormatter::format(c.minutes * 60, Unit::Minute, "ru"), c.russian);
    }
}

// German dative changes the word for 2 days but not for 1. Russian accusative changes 1 and 21
// minutes but leaves 2 hours as it is. In Arabic a count of two is expected as one word with no
// digit, genitive and nominative differ, and 3 hours is written in Arabic-Indic digits.
TEST(DurationFormatter, SaysTheSpanInTheCaseTheWordsAroundItAsk) {
    using Case = DurationFormatter::Case;
    struct Row {
        const char* language;
        int64_t seconds;
        Unit unit;
        Case grammaticalCase;
        std::string words;
    } rows[] = {
        {"de", 2 * 86400, Unit::Day, Case::dative, "2 Tagen"},
        {"de", 86400, Unit::Day, Case::dative, "1 Tag"},
        {"ru", 60, Unit::Minute, Case::accusative, "1 минуту"},
        {"ru", 21 * 60, Unit::Minute, Case::accusative, "21 минуту"},
        {"ru", 2 * 3600, Unit::Hour, Case::accusative, "2 часа"},
        {"pl", 3600, Unit::Hour, Case::accusative, "1 godzinę"},
        {"uk", 3600, Unit::Hour, Case::accusative, "1 годину"},
        // ICU has no Arabic case forms: the dual is mended, every other count stays.
        {"ar", 2 * 3600, Unit::Hour, Case::genitive, "ساعتين"},
        {"ar", 2 * 60, Unit::Minute, Case::genitive, "دقيقتين"},
        {"ar", 2 * 86400, Unit::Day, Case::genitive, "يومين"},
        {"ar", 2 * 3600, Unit::Hour, Case::nominative, "ساعتان"},
        {"ar", 3 * 3600, Unit::Hour, Case::genitive, "٣ ساعات"},
        // A language without case forms says it plainly.
        {"en", 2 * 86400, Unit::Day, Case::dative, "2 days"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " " + row.words);
        EXPECT_EQ(DurationFormatter::format(row.seconds, row.unit, row.language, row.grammaticalCase), row.words);
    }
}

// Region and underscore forms of a language code resolve to the base language's words, and zh-Hant
// keeps its own script.
TEST(DurationFormatter, AcceptsTheApplicationsLanguageCodes) {
    EXPECT_EQ(DurationFormatter::format(7200, Unit::Hour, "zh-Hant"), "2 小時");
    EXPECT_EQ(DurationFormatter::format(7200, Unit::Hour, "fr_CA"), "2 heures");
    EXPECT_EQ(DurationFormatter::format(7200, Unit::Hour, "de-AT"), "2 Stunden");
    // A language without locale data reads as English rather than as bare patterns.
    EXPECT_EQ(DurationFormatter::format(7200, Unit::Hour, "xx"), "2 hours");
}

}  // namespace
