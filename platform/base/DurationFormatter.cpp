#include "DurationFormatter.h"

#include <algorithm>
#include <set>

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

namespace base {
namespace {

constexpr const char* kFallbackLanguage = "en";

bool hasLanguageData(const icu::Locale& locale) {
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
    if (identifier.empty()) return icu::Locale::getDefault();
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    auto locale = icu::Locale::forLanguageTag(identifier, status);
    if (U_FAILURE(status) || !hasLanguageData(locale)) return icu::Locale(kFallbackLanguage);
    return locale;
}

icu::MeasureUnit* createUnit(DurationFormatter::Unit unit, UErrorCode& status) {
    switch (unit) {
        case DurationFormatter::Unit::Minute: return icu::MeasureUnit::createMinute(status);
        case DurationFormatter::Unit::Hour: return icu::MeasureUnit::createHour(status);
        case DurationFormatter::Unit::Day: return icu::MeasureUnit::createDay(status);
    }
    return nullptr;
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

std::string DurationFormatter::format(int64_t seconds, Unit unit, const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat formatter(localeFor(localeIdentifier), UMEASFMT_WIDTH_WIDE, status);
    // Measure takes the unit over.
    icu::Measure measure(icu::Formattable(static_cast<int64_t>(seconds / secondsPerUnit(unit))),
                         createUnit(unit, status), status);
    icu::UnicodeString text;
    icu::FieldPosition position(icu::FieldPosition::DONT_CARE);
    formatter.formatMeasures(&measure, 1, text, position, status);
    if (U_FAILURE(status)) return "";
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

}  // namespace base
