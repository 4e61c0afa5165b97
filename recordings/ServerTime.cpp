/*
 * Turns a service stamp into phone-local text in three steps. parseStamp checks its shape and
 * field ranges, timegm reads the fields as UTC, and subtracting the service's fixed offset gives
 * the real instant, which localtime_r breaks down. Each rejected step yields an empty text.
 */
#include "recordings/ServerTime.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace {

constexpr long kServiceZoneOffsetSeconds = 3600;

// Exactly "dddd-dd-dd dd:dd:dd" with each field in its calendar range.
std::optional<std::tm> parseStamp(const std::string& text) {
    static constexpr const char* kShape = "0000-00-00 00:00:00";
    // Length and shape are checked first, so std::stoi below only ever sees digits.
    if (text.size() != 19) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digitExpected = kShape[i] == '0';
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if (digitExpected ? !isDigit : text[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    std::tm stamp{};
    stamp.tm_year = number(0, 4) - 1900;
    stamp.tm_mon = number(5, 2) - 1;
    stamp.tm_mday = number(8, 2);
    stamp.tm_hour = number(11, 2);
    stamp.tm_min = number(14, 2);
    stamp.tm_sec = number(17, 2);
    // February allows 29 here whatever the year; timegm below catches the 29th in a non-leap year.
    static constexpr int kDaysInMonth[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (stamp.tm_mon < 0 || stamp.tm_mon > 11 || stamp.tm_mday < 1 || stamp.tm_mday > kDaysInMonth[stamp.tm_mon] ||
        stamp.tm_hour > 23 || stamp.tm_min > 59 || stamp.tm_sec > 59) {
        return std::nullopt;
    }
    return stamp;
}

}  // namespace

std::string ServerTime::localDisplay(const std::string& created) {
    auto stamp = parseStamp(created);
    if (!stamp) return {};
    // timegm normalises an impossible day such as 30 February into March: refuse it instead.
    const int day = stamp->tm_mday;
    // timegm also fills the normalised fields back into stamp, which is why the day is compared
    // afterwards.
    const std::time_t asUtc = timegm(&*stamp);
    if (stamp->tm_mday != day) return {};
    // The fields are service clock time, one hour ahead of UTC, so a stamp reading 12:00:00 is
    // 11:00 UTC.
    const std::time_t instant = asUtc - kServiceZoneOffsetSeconds;
    std::tm local{};
    if (!localtime_r(&instant, &local)) return {};
    char text[64];
    // Zero-padded hour, minute, day and month, with month converted from 0-based and year from
    // years since 1900.
    std::snprintf(text, sizeof text, "%02d:%02d %02d.%02d.%04d", local.tm_hour, local.tm_min, local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900);
    return text;
}
