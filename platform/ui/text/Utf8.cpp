/*
 * Splits UTF-8 text into code points, taking each one's length from its lead byte; a byte that
 * cannot lead a sequence counts as one alone.
 */
#include "Utf8.h"

#include <algorithm>

namespace ui::detail {
namespace {

size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;  // a stray continuation byte stands alone
}

}  // namespace

std::vector<std::string> codePoints(const std::string& text) {
    std::vector<std::string> points;
    for (size_t i = 0; i < text.size();) {
        // A sequence cut short at the end takes only the bytes left, so no substring reaches past
        // the text.
        size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        points.push_back(text.substr(i, length));
        i += length;
    }
    return points;
}

size_t lastCodePointLength(const std::string& text) {
    auto points = codePoints(text);
    return points.empty() ? 0 : points.back().size();
}

}  // namespace ui::detail
