#include "Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace base {
namespace {

std::mutex logMutex;
bool capturing = false;
std::vector<std::string> capturedLines;

constexpr std::string_view kRedacted = "<redacted>";

bool endsValue(char c) { return c == '&' || c == ' ' || c == ']'; }

bool startsParameter(const std::string& text, size_t at) {
    return at == 0 || text[at - 1] == '?' || text[at - 1] == '&' || text[at - 1] == ' ';
}

// Where a secret value starts at this position, or npos.
size_t secretValueStart(const std::string& text, size_t at) {
    static constexpr std::string_view kToken = "token=";
    static constexpr std::string_view kKey = "k=";
    std::string_view rest(text.data() + at, text.size() - at);
    if (rest.substr(0, kToken.size()) == kToken) return at + kToken.size();
    if (rest.substr(0, kKey.size()) == kKey && startsParameter(text, at)) return at + kKey.size();
    return std::string::npos;
}

}  // namespace

void Log::log(const std::string& line) {
    std::lock_guard lock(logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (capturing) capturedLines.push_back(line);
}

std::string Log::redacted(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        size_t valueStart = secretValueStart(text, at);
        if (valueStart == std::string::npos) {
            out += text[at++];
            continue;
        }
        out.append(text, at, valueStart - at);
        out += kRedacted;
        at = valueStart;
        while (at < text.size() && !endsValue(text[at])) ++at;
    }
    return out;
}

std::string Log::outside(std::string_view text) {
    size_t shown = std::min(text.size(), kMaxOutsideBytes);
    // Not inside a UTF-8 sequence.
    while (shown < text.size() && shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
    std::string out;
    out.reserve(shown + 32);
    for (const char c : text.substr(0, shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    }
    if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

void Log::startCapture() {
    std::lock_guard lock(logMutex);
    capturing = true;
    capturedLines.clear();
}

std::vector<std::string> Log::stopCapture() {
    std::lock_guard lock(logMutex);
    capturing = false;
    std::vector<std::string> lines;
    lines.swap(capturedLines);
    return lines;
}

std::vector<std::string> Log::captured() {
    std::lock_guard lock(logMutex);
    return capturedLines;
}

}  // namespace base
