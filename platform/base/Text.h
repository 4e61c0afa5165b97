#pragma once
// Small text operations on UTF-8 the way the phone platform's text type does them.
#include <string>
#include <string_view>

namespace base::text {

// Without white space and line breaks at both ends: the ASCII ones, NEL, no-break space, the
// Unicode space separators and the line and paragraph separators.
std::string trimmed(std::string_view text);

// With the ASCII letters upper-cased; other characters are kept as they are.
std::string upperCased(std::string_view text);

}  // namespace base::text
