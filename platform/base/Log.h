#pragma once
// Console lines: the application's NSLog. Lines go to stderr; tests capture them in order.
// Never pass a secret: log() does not know what is one. Error lines that carry an address go
// through redacted() so "token=" and "k=" values never reach the console.
#include <functional>
#include <string>
#include <vector>

namespace base {

class Log {
public:
    static void log(const std::string& line);
    // Copy of "token=..." / "k=..." query values replaced by "<redacted>".
    static std::string redacted(const std::string& text);

    // Test capture: while active, lines are also collected (and still printed).
    static void startCapture();
    static std::vector<std::string> stopCapture();
    static std::vector<std::string> captured();
};

}  // namespace base
