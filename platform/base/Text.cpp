#include "Text.h"

#include <vector>

namespace base::text {

namespace {

const std::vector<std::string>& whiteSpaces() {
    static const std::vector<std::string> spaces = [] {
        std::vector<std::string> list = {" ", "\t", "\n", "\v", "\f", "\r", "\xC2\x85", "\xC2\xA0",
                                         "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                         "\xE2\x81\x9F", "\xE3\x80\x80"};
        for (char last = '\x80'; last <= '\x8A'; ++last) list.push_back(std::string("\xE2\x80") + last);
        return list;
    }();
    return spaces;
}

// Removes one white space character from either end; false when there is none.
bool removeEdgeSpace(std::string_view& text) {
    for (const auto& space : whiteSpaces()) {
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
    while (removeEdgeSpace(text)) {
    }
    return std::string(text);
}

std::string upperCased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace base::text
