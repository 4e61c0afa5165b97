/*
 * Makes and checks connect codes: generate draws kLength symbols from kAlphabet, and normalized
 * upper-cases ASCII letters, then accepts only eight characters of A-Z and 0-9.
 */
#include "core/ConnectCode.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Crypto.h"

namespace ConnectCode {

std::string generate() {
    // The symbol count is taken from the alphabet itself, so it stays in step with any change to
    // kAlphabet.
    const uint32_t symbols = static_cast<uint32_t>(std::strlen(kAlphabet));
    std::string code;
    for (size_t i = 0; i < kLength; ++i) code += kAlphabet[base::crypto::randomUniform(symbols)];
    return code;
}

std::optional<std::string> normalized(const std::string& text) {
    // The length is checked before anything else. For example, "abc12345" becomes "ABC12345",
    // while "abc-1234" fails the all_of check. Letters that generate never uses, such as O, still
    // pass.
    if (text.size() != kLength) return std::nullopt;
    std::string code = text;
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const bool valid = std::all_of(code.begin(), code.end(),
                                   [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (!valid) return std::nullopt;
    return code;
}

}  // namespace ConnectCode
