/*
 * Trims white space from both ends of UTF-8 text, upper-cases ASCII letters, and fills
 * printf-style marks with arguments already rendered as strings. Trimming peels one listed byte
 * sequence at a time from either end until neither end matches. Formatting walks the format once:
 * sequential marks consume arguments in order, while positional marks index them directly and
 * leave the sequential counter unchanged.
 */
#include "Text.h"

#include <vector>

namespace base::text {

namespace {

const std::vector<std::string>& whiteSpaces() {
    // The list is built once, on first use, and shared by every later call.
    static const std::vector<std::string> spaces = [] {
        std::vector<std::string> list = {" ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0",
                                         "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                         "\xE2\x81\x9F", "\xE3\x80\x80"};
        // This loop adds a run of three-byte sequences that share one two-byte prefix.
        for (char last = '\x80'; last <= '\x8A'; ++last) list.push_back(std::string("\xE2\x80") + last);
        return list;
    }();
    return spaces;
}

// Removes one white space character from either end; false when there is none.
bool removeEdgeSpace(std::string_view& text) {
    for (const auto& space : whiteSpaces()) {
        // Matching whole sequences, never single bytes, means a multi-byte character is never cut
        // in half.
        if (text.starts_with(space)) {
            text.remove_prefix(space.size());
            return true;
        }
        if (text.ends_with(space)) {
            text.remove_suffix(space.size());
            return true;
        }
    }
    return false;
}

}  // namespace

std::string trimmed(std::string_view text) {
    // Each pass removes one sequence, so the loop stops once neither end matches any listed
    // sequence.
    while (removeEdgeSpace(text)) {
    }
    return std::string(text);
}

std::string upperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // Only bytes a to z change, so multi-byte UTF-8 sequences pass through untouched.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

namespace {

// The length of a conversion ("@", "d", "i", "ld", "lu") at the start of the text, 0 for none.
size_t conversionLength(std::string_view text) {
    if (text.starts_with("@") || text.starts_with("d") || text.starts_with("i")) return 1;
    if (text.starts_with("ld") || text.starts_with("lu")) return 2;
    return 0;
}

}  // namespace

std::string formatted(std::string_view format, const std::vector<std::string>& arguments) {
    std::string result;
    size_t next = 0;
    for (size_t at = 0; at < format.size();) {
        if (format[at] != '%') {
            result += format[at++];
            continue;
        }
        auto rest = format.substr(at + 1);
        // A doubled percent sign emits one percent sign and consumes both characters.
        if (rest.starts_with("%")) {
            result += '%';
            at += 2;
            continue;
        }
        size_t position = 0, digits = 0;
        // At most three digits are read as a position.
        while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
            position = position * 10 + static_cast<size_t>(rest[digits] - '0');
            ++digits;
        }
        // A position of 0, as in "%0$@", is not positional. The conversion is then read at "0",
        // which fails, so the mark is copied as it stands.
        const bool positional = digits > 0 && digits < rest.size() && rest[digits] == '$' && position > 0;
        const auto conversion = rest.substr(positional ? digits + 1 : 0);
        const size_t length = conversionLength(conversion);
        const size_t index = positional ? position - 1 : next;
        // An unknown conversion or a missing argument emits only the percent sign, and the rest of
        // the mark is copied literally. For example, "%5$@" with two arguments stays "%5$@".
        if (length == 0 || index >= arguments.size()) {
            result += '%';
            ++at;
            continue;
        }
        result += arguments[index];
        // Positional marks do not advance next: with arguments {"a","b"}, "%2$@ %@" gives "b a".
        if (!positional) ++next;
        at += 1 + (positional ? digits + 1 : 0) + length;
    }
    return result;
}

}  // namespace base::text
