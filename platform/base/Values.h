#pragma once
// Coercions for dynamic values (service replies, userInfo, stored settings), read the way the
// original platform's text and number types read them: " 7x" is 7 as an integer, "YES" is true,
// a double prints as its shortest exact text. find() tells a missing key from a JSON null.
// formatNumber() prints numbers for the wire without the process locale.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace base::values {

// Text: leading whitespace, optional sign, digits up to the first non-digit; else 0.
int64_t integerValue(const nlohmann::json& value);
// Text: leading whitespace, then the longest decimal number prefix (always '.'); else 0.
double doubleValue(const nlohmann::json& value);
// Text: "Y", "y", "T", "t" start, or a non-zero integer prefix. Numbers: non-zero.
bool boolValue(const nlohmann::json& value);
// Text as is; integers as digits; doubles as shortest round-trip text; bool "1"/"0"; null "".
std::string stringValue(const nlohmann::json& value);

// The member, or nullptr when dict is not an object or lacks the key (a JSON null is returned).
const nlohmann::json* find(const nlohmann::json& dict, const std::string& key);
bool isNullOrMissing(const nlohmann::json* value);

// One printf-style conversion ("%f", "%.3f", "%d", "%g", "%.2g", "%e", with flags and width) and
// literal text around it, without the locale. Throws std::invalid_argument for other formats.
std::string formatNumber(double value, const char* printfStyle);

}  // namespace base::values
