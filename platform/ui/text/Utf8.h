#pragma once
// Internal to the toolkit: splitting UTF-8 text into code points, so typing, deleting and line
// breaking never cut a character in half.
#include <string>
#include <vector>

namespace ui::detail {

std::vector<std::string> codePoints(const std::string& text);
// Byte length of the last code point (0 for empty text).
size_t lastCodePointLength(const std::string& text);

}  // namespace ui::detail
