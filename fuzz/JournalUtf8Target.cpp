// The journal's lenient UTF-8: any bytes come out as valid UTF-8, and valid UTF-8 unchanged.
#include <string>

#include "core/DiagnosticsJournal.h"
#include "fuzz/FuzzTargets.h"

namespace {

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte picks the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a
        // continuation byte, or 0xF8 and above, gives 0 and fails.
        size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // Strips the length marker: for length 2, 0x7F >> 2 is 0x1F, keeping five payload bits.
        uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // The smallest value each length may carry, so overlong forms fail: C0 80 decodes to 0,
        // below 0x80.
        static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

void fuzzJournalUtf8(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto text = DiagnosticsJournal::lenientUtf8(bytes);
    if (!isValidUtf8(text)) fuzzCheckFailed("lenient UTF-8 gave invalid UTF-8");
    // Only valid input must come back unchanged; invalid bytes may be rewritten in any way that
    // yields valid UTF-8.
    if (isValidUtf8(bytes) && text != bytes) fuzzCheckFailed("lenient UTF-8 changed valid UTF-8");
}
