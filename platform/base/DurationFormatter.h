#pragma once
// Says a span of time in words in a given language, in one unit: "1 minute", "59 minutes",
// "1 Stunde", "2 дня". Unit names, plural rules and case forms come from ICU's locale data, so every
// interface language reads correctly without tables of our own. The span is cut down to whole units.
#include <cstdint>
#include <string>

namespace base {

class DurationFormatter {
public:
    enum class Unit { Minute, Hour, Day };
    // The case the words around the span ask for ("vor 2 Tagen", "1 минуту назад").
    enum class Case { nominative, accusative, dative, genitive };

    // `seconds` in whole `unit`s (rounded down) with the unit's full name. localeIdentifier is a
    // language tag ("de", "zh-Hant", "fr-CA"; "_" works too); empty means the process's locale, and
    // a language ICU has no data for reads as English. A language without case forms of its unit
    // names gives its plain form in every case. "" only when ICU fails.
    static std::string format(int64_t seconds, Unit unit, const std::string& localeIdentifier,
                              Case grammaticalCase = Case::nominative);

    static int64_t secondsPerUnit(Unit unit);
};

}  // namespace base
