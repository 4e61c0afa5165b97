#pragma once
// Small text operations on UTF-8 the way the phone platform's text type does them.
#include <string>
#include <string_view>
#include <vector>

namespace base::text {

// Without white space and line breaks at both ends: the ASCII ones, NEL, no-break space, the
// Unicode space separators and the line and paragraph separators.
std::string trimmed(std::string_view text);

// With the ASCII letters upper-cased; other characters are kept as they are.
std::string upperCased(std::string_view text);

// A localised format filled with its arguments, already written as text: "%@", "%d", "%i", "%ld"
// and "%lu" take the next argument in order, "%N$@" (and "%N$d" ...) the Nth, so that a language
// may reorder them; "%%" is a percent sign. A mark without an argument stays as it stands.
std::string formatted(std::string_view format, const std::vector<std::string>& arguments);

}  // namespace base::text
