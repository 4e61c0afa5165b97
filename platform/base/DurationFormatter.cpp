/*
 * Formats a count of whole units with ICU's NumberFormatter in full-name unit width and the
 * requested grammatical case. The caller's identifier is first mapped to an ICU locale that has
 * data, with English as the fallback. For two units in Arabic, the ending is rewritten afterwards
 * when the case is not nominative.
 */
#include "DurationFormatter.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

namespace base {
namespace {

constexpr const char* kFallbackLanguage = "en";

bool hasLanguageData(const icu::Locale& locale) {
    // The set of language codes of ICU's available locales is built once, on the first call; only
    // the language part is compared, so "fr-CA" passes when any "fr" locale exists.
    static const std::set<std::string> languages = [] {
        std::set<std::string> names;
        int32_t count = 0;
        const icu::Locale* available = icu::Locale::getAvailableLocales(count);
        for (int32_t i = 0; i < count; ++i) names.insert(available[i].getLanguage());
        return names;
    }();
    return languages.count(locale.getLanguage()) > 0;
}

icu::Locale localeFor(std::string identifier) {
    // Empty means the process's default locale, which is returned without the data check.
    if (identifier.empty()) return icu::Locale::getDefault();
    // "zh_Hant" becomes "zh-Hant", the form forLanguageTag parses.
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    auto locale = icu::Locale::forLanguageTag(identifier, status);
    // An unparsable tag and a language without ICU data both read as English.
    if (U_FAILURE(status) || !hasLanguageData(locale)) return icu::Locale(kFallbackLanguage);
    return locale;
}

icu::MeasureUnit measureUnit(DurationFormatter::Unit unit) {
    switch (unit) {
        case DurationFormatter::Unit::Minute: return icu::MeasureUnit::getMinute();
        case DurationFormatter::Unit::Hour: return icu::MeasureUnit::getHour();
        case DurationFormatter::Unit::Day: return icu::MeasureUnit::getDay();
    }
    // Reached only for a value outside the enum, since the switch covers every named unit; the
    // same holds in caseName and secondsPerUnit.
    return icu::MeasureUnit::getMinute();
}

const char* caseName(DurationFormatter::Case grammaticalCase) {
    switch (grammaticalCase) {
        case DurationFormatter::Case::nominative: return "nominative";
        case DurationFormatter::Case::accusative: return "accusative";
        case DurationFormatter::Case::dative: return "dative";
        case DurationFormatter::Case::genitive: return "genitive";
    }
    return "nominative";
}

// ICU has no case forms for Arabic; its dual is the one that changes: ساعتان, in any other case ساعتين.
std::string arabicDual(std::string words, DurationFormatter::Case grammaticalCase) {
    constexpr std::string_view kNominativeEnding = "ان";
    constexpr std::string_view kObliqueEnding = "ين";
    if (grammaticalCase != DurationFormatter::Case::nominative && words.ends_with(kNominativeEnding)) {
        words.replace(words.size() - kNominativeEnding.size(), kNominativeEnding.size(), kObliqueEnding);
    }
    return words;
}

}  // namespace

int64_t DurationFormatter::secondsPerUnit(Unit unit) {
    switch (unit) {
        case Unit::Minute: return 60;
        case Unit::Hour: return 3600;
        case Unit::Day: return 86400;
    }
    return 1;
}

std::string DurationFormatter::format(int64_t seconds, Unit unit, const std::string& localeIdentifier,
                                      Case grammaticalCase) {
    const icu::Locale locale = localeFor(localeIdentifier);
    // Integer division truncates: 7199 seconds in hours is 1, and 59 seconds in minutes is 0.
    const int64_t units = seconds / secondsPerUnit(unit);
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(locale)
                               .unit(measureUnit(unit))
                               .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                               .unitDisplayCase(caseName(grammaticalCase))
                               .formatInt(units, status);
    const icu::UnicodeString text = formatted.toString(status);
    // The check covers both formatting and toString, since ICU calls pass an earlier failure on in
    // status.
    if (U_FAILURE(status)) return "";
    std::string utf8;
    text.toUTF8String(utf8);
    // Only the count 2 in Arabic is adjusted; 1 or 3 pass through unchanged.
    const bool arabicDualCount = std::string_view(locale.getLanguage()) == "ar" && units == 2;
    return arabicDualCount ? arabicDual(std::move(utf8), grammaticalCase) : utf8;
}

}  // namespace base
