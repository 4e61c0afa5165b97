#pragma once
// Console lines: the application's NSLog. Lines go to stderr; tests capture them in order. Each
// line is printed console-safe (consoleSafe()), so text from outside in it can neither start a
// new line nor steer the terminal.
// Never pass a secret: log() does not know what is one. Error lines that carry an address go
// through redacted() so "token=" and "k=" values never reach the console.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Log {
public:
    static void log(const std::string& line);
    // Copy of "token=..." / "k=..." query values replaced by "<redacted>".
    static std::string redacted(const std::string& text);
    // Text from outside (a service's body) fit for one console line: console-safe, and cut after
    // kMaxOutsideBytes with the whole size said.
    static constexpr size_t kMaxOutsideBytes = 512;
    static std::string outside(std::string_view text);
    // The text with every byte that could steer a terminal or break the line escaped as \xNN:
    // C0 and C1 control characters, DEL and each byte that is not part of well-formed UTF-8; and
    // every invisible or direction-changing character (format characters, line and paragraph
    // separators, default-ignorable ones) as \u{XXXX}.
    static std::string consoleSafe(std::string_view text);

    // Test capture: while active, lines are also collected (and still printed).
    static void startCapture();
    static std::vector<std::string> stopCapture();
    static std::vector<std::string> captured();
};

}  // namespace base
