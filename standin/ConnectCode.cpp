/*
 * Checks incoming connect codes and draws new random ones.
 */
#include "standin/ConnectCode.h"

#include <string_view>

#include "platform/base/Crypto.h"

namespace standin::ConnectCode {

namespace {
constexpr size_t kLength = 8;
constexpr std::string_view kAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ123456789";
}  // namespace

std::optional<std::string> normalized(const std::string& text) {
    if (text.size() != kLength) return std::nullopt;
    std::string code;
    for (char c : text) {
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        const bool allowed = (upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9');
        if (!allowed) return std::nullopt;
        code.push_back(upper);
    }
    return code;
}

std::string make() {
    std::string code;
    for (size_t i = 0; i < kLength; ++i) {
        // Each of the eight symbols is an index into the 32-symbol alphabet, drawn by
        // base::crypto::randomUniform.
        code.push_back(kAlphabet[base::crypto::randomUniform(static_cast<uint32_t>(kAlphabet.size()))]);
    }
    return code;
}

}  // namespace standin::ConnectCode
