#include "Log.h"
#include "DebugLog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

#include <unicode/uchar.h>

namespace base {
namespace {

std::mutex logMutex;
std::atomic<bool> verboseLines = false;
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

// The length of the well-formed UTF-8 sequence at `at` (no overlong form, no surrogate, nothing
// above U+10FFFF), or 0 when there is none.
size_t utf8SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// The code point of a well-formed sequence of two to four bytes.
UChar32 decodeUtf8(std::string_view text, size_t at, size_t length) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    UChar32 codePoint = byte(0) & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    return codePoint;
}

// Characters a terminal draws as nothing or obeys: format characters (direction marks, embeddings,
// overrides and isolates, zero-width joiners and spaces, the byte-order mark), line and paragraph
// separators, and every other default-ignorable one. They could hide or reorder the line's text.
bool isInvisible(UChar32 codePoint) {
    switch (u_charType(codePoint)) {
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
}

// Every line is one line of the console, whatever text from outside it carries; a test captures
// it whether the console shows it or not.
void writeLine(const std::string& line, bool onConsole) {
    const std::string shown = Log::consoleSafe(line);
    std::lock_guard lock(logMutex);
    if (onConsole) {
        std::fwrite(shown.data(), 1, shown.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (capturing) capturedLines.push_back(shown);
}

}  // namespace

void Log::log(const std::string& line) { writeLine(line, true); }

void DebugLog::log(const std::string& line) { writeLine(line, verboseLines); }

void DebugLog::setVerbose(bool verbose) { verboseLines = verbose; }

bool DebugLog::isVerbose() { return verboseLines; }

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
    std::string out = consoleSafe(text.substr(0, shown));
    if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string Log::consoleSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char byte) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    };
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = utf8SequenceLength(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        const UChar32 codePoint = length > 1 ? decodeUtf8(text, at, length) : 0;
        if (length == 0) {
            escape(lead);
            ++at;
        } else if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
            escape(lead);
            ++at;
        } else if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, which terminals obey like ESC sequences.
            escape(lead);
            escape(static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else if (length > 1 && isInvisible(codePoint)) {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(codePoint));
            out += escaped;
            at += length;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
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
