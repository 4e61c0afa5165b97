/*
 * Turns loosely typed JSON values into integers, doubles, bools and text, and prints one double
 * through a single printf-style conversion without the locale. integerValue and boolValue read
 * text through parseIntegerPrefix, doubleValue through parseDoublePrefix, and every
 * double-to-integer step goes through truncate, so out-of-range input clamps instead of wrapping.
 * formatNumber copies literal text, hands the one conversion it finds to parseConversion, which
 * fills a Conversion, and then to convert, which renders with std::to_chars and applies sign,
 * width and padding itself. No step reads the process locale.
 */
#include "Values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace base::values {
namespace {

using nlohmann::json;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the same text, so the caller's string must outlive it.
std::string_view skipSpace(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    return text;
}

// Leading integer of a text; out-of-range values clamp, as the platform's text reader does.
int64_t parseIntegerPrefix(std::string_view text) {
    // Example: "  -12ab" skips the spaces, takes the sign, reads 1 and 2 and stops at 'a', giving
    // -12. Text with no digits gives 0.
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    uint64_t magnitude = 0;
    // A negative magnitude may reach 2^63, one more than the largest positive value, so that
    // INT64_MIN itself can be read.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    for (char c : text) {
        if (c < '0' || c > '9') break;
        uint64_t digit = uint64_t(c - '0');
        // magnitude*10+digit stays within limit exactly when magnitude <= (limit-digit)/10;
        // otherwise it sticks at limit, so "99999999999999999999" reads as INT64_MAX and later
        // digits cannot push it further.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // A magnitude of 2^63 cannot be negated as an int64_t, so it maps straight to INT64_MIN.
    if (negative) return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    return int64_t(magnitude);
}

// The sign is removed before from_chars, which does not accept a leading '+'; "--5" leaves '-' at
// the front and reads as 0.
double parseDoublePrefix(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only decimal numbers: "inf", "nan" and hex forms read as 0.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return 0.0;
    double value = 0.0;
    // from_chars reads the longest number prefix and ignores the rest, so "2.5kg" reads as 2.5.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched: decide between overflow and underflow by the exponent.
        auto exponentAt = text.find_first_of("eE");
        // Example: "1e999" has no '-' after the 'e' and becomes HUGE_VAL; "1e-999" becomes 0.
        bool tiny = exponentAt != std::string_view::npos && exponentAt + 1 < text.size() && text[exponentAt + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (error != std::errc()) {
        // Any other failure, such as "." alone, reads as 0.
        return 0.0;
    }
    return negative ? -value : value;
}

// NaN maps to 0, and the two bounds clamp before the cast. The upper literal is 2^63 as a double,
// so every value that reaches the cast fits in int64_t, and the cast drops the fraction toward
// zero: -2.7 becomes -2.
int64_t truncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Shortest round-trip text for doubles, digits for integers; never the locale.
template <class Number>
std::string shortestText(Number value) {
    // 64 bytes holds the shortest text of any int64_t, uint64_t or double, for example 0.1 as
    // "0.1".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// One parsed conversion: %[flags][width][.precision]conversion
struct Conversion {
    bool leftAlign = false;
    bool plusSign = false;
    bool spaceSign = false;
    bool zeroPad = false;
    int width = 0;
    // -1 marks "no precision given"; convert then uses 6, as printf does.
    int precision = -1;
    char kind = 0;
};

// Reads flags, width, precision and size modifiers from the text after '%' and returns the
// position just past the conversion letter.
const char* parseConversion(const char* at, Conversion& conversion) {
    for (;; ++at) {
        if (*at == '-') conversion.leftAlign = true;
        else if (*at == '+') conversion.plusSign = true;
        else if (*at == ' ') conversion.spaceSign = true;
        else if (*at == '0') conversion.zeroPad = true;
        else break;
    }
    while (*at >= '0' && *at <= '9') conversion.width = conversion.width * 10 + (*at++ - '0');
    if (*at == '.') {
        ++at;
        // A '.' with no digits after it means precision 0, so "%.f" prints no decimals.
        conversion.precision = 0;
        while (*at >= '0' && *at <= '9') conversion.precision = conversion.precision * 10 + (*at++ - '0');
    }
    while (*at == 'l' || *at == 'h' || *at == 'L' || *at == 'q' || *at == 'j' || *at == 'z') ++at;  // size modifiers
    // The explicit test for the terminator is needed because strchr finds the terminating zero in
    // its set; a format ending in a lone '%' and any letter outside the set, such as "%s", throw.
    if (*at == 0 || !std::strchr("fFeEgGdiu", *at)) throw std::invalid_argument("unsupported number format");
    conversion.kind = *at;
    return at + 1;
}

// Example: "%08.2f" with -3.14159 gives body "3.14" and sign "-", length 5, so three zeros go
// between them: "-0003.14".
std::string convert(double value, const Conversion& conversion) {
    char buffer[512];
    std::to_chars_result result;
    char kind = conversion.kind;
    int precision = conversion.precision < 0 ? 6 : conversion.precision;
    bool upper = kind == 'F' || kind == 'E' || kind == 'G';
    switch (kind) {
    case 'd':
    case 'i':
    case 'u':
        // Integer conversions truncate the double first, so 7.9 prints as "7".
        result = std::to_chars(buffer, buffer + sizeof buffer, truncate(value));
        break;
    case 'f':
    case 'F':
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
        break;
    case 'e':
    case 'E':
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
        break;
    default:
        // A %g precision of 0 counts as 1, as printf's %g treats it.
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                               precision == 0 ? 1 : precision);
        break;
    }
    // 512 bytes can still be too few for a large fixed precision such as "%.600f", which throws.
    if (result.ec != std::errc()) throw std::invalid_argument("number too long for its format");
    std::string body(buffer, result.ptr);
    // Upper-case forms also change "inf" to "INF" and "1e+10" to "1E+10".
    if (upper) {
        for (auto& c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string sign;
    // The minus is taken off the body so zero padding can go between the sign and the digits; '+'
    // and ' ' apply only to non-negative values, with '+' winning when both are given.
    if (!body.empty() && body.front() == '-') {
        sign = "-";
        body.erase(0, 1);
    } else if (conversion.plusSign) {
        sign = "+";
    } else if (conversion.spaceSign) {
        sign = " ";
    }
    size_t length = sign.size() + body.size();
    // With no width (0), or a body already as wide, no padding is added.
    if (length >= size_t(conversion.width)) return sign + body;
    std::string padding(size_t(conversion.width) - length, ' ');
    if (conversion.leftAlign) return sign + body + padding;
    bool finite = std::isfinite(value);
    // Left alignment wins over '0'. Infinity and NaN are padded with spaces, never zeros.
    if (conversion.zeroPad && finite) return sign + std::string(padding.size(), '0') + body;
    return padding + sign + body;
}

}  // namespace

int64_t integerValue(const json& value) {
    switch (value.type()) {
    case json::value_t::string: return parseIntegerPrefix(value.get_ref<const std::string&>());
    case json::value_t::number_integer: return value.get<int64_t>();
    case json::value_t::number_unsigned: {
        auto number = value.get<uint64_t>();
        // Unsigned values above INT64_MAX clamp to INT64_MAX.
        return number > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                       : int64_t(number);
    }
    case json::value_t::number_float: return truncate(value.get<double>());
    case json::value_t::boolean: return value.get<bool>() ? 1 : 0;
    // Null, arrays and objects read as 0.
    default: return 0;
    }
}

double doubleValue(const json& value) {
    switch (value.type()) {
    case json::value_t::string: return parseDoublePrefix(value.get_ref<const std::string&>());
    case json::value_t::number_integer: return double(value.get<int64_t>());
    case json::value_t::number_unsigned: return double(value.get<uint64_t>());
    case json::value_t::number_float: return value.get<double>();
    case json::value_t::boolean: return value.get<bool>() ? 1.0 : 0.0;
    default: return 0.0;
    }
}

bool boolValue(const json& value) {
    switch (value.type()) {
    case json::value_t::string: {
        auto text = skipSpace(value.get_ref<const std::string&>());
        // Only the first non-space character is checked: "YES" and "true" are true, "no" is false.
        if (!text.empty() && std::strchr("YyTt", text.front())) return true;
        // Otherwise only the integer prefix counts: "-3" and "1.5" are true, "0.5" is false.
        return parseIntegerPrefix(text) != 0;
    }
    case json::value_t::number_integer: return value.get<int64_t>() != 0;
    case json::value_t::number_unsigned: return value.get<uint64_t>() != 0;
    case json::value_t::number_float: return value.get<double>() != 0.0;
    case json::value_t::boolean: return value.get<bool>();
    default: return false;
    }
}

std::string stringValue(const json& value) {
    switch (value.type()) {
    case json::value_t::string: return value.get<std::string>();
    case json::value_t::number_integer: return shortestText(value.get<int64_t>());
    case json::value_t::number_unsigned: return shortestText(value.get<uint64_t>());
    case json::value_t::number_float: return shortestText(value.get<double>());
    case json::value_t::boolean: return value.get<bool>() ? "1" : "0";
    case json::value_t::null: return "";
    // Arrays and objects come back as their JSON text.
    default: return value.dump();
    }
}

const json* find(const json& dict, const std::string& key) {
    if (!dict.is_object()) return nullptr;
    auto it = dict.find(key);
    // The pointer refers to the member inside dict, so a member holding JSON null is returned, not
    // treated as missing.
    return it == dict.end() ? nullptr : &*it;
}

bool isNullOrMissing(const json* value) { return value == nullptr || value->is_null(); }

std::string formatNumber(double value, const char* printfStyle) {
    std::string out;
    bool converted = false;
    for (const char* at = printfStyle; *at;) {
        if (*at != '%') {
            out += *at++;
            continue;
        }
        // "%%" prints one '%' and does not count as the conversion.
        if (at[1] == '%') {
            out += '%';
            at += 2;
            continue;
        }
        // A second conversion throws; a format with none returns its literal text unchanged.
        if (converted) throw std::invalid_argument("number format with more than one conversion");
        Conversion conversion;
        at = parseConversion(at + 1, conversion);
        out += convert(value, conversion);
        converted = true;
    }
    return out;
}

}  // namespace base::values
