#pragma once
// Opens a file or an address with the desktop's default application for it: the configuration's
// "open_command" (xdg-open unless a test names a stand-in) runs on by itself. Main thread.
#include <string>

namespace sys {

class DefaultApplication {
public:
    // Whether the program that opens things is there to run.
    static bool available();
    // True when the program was started.
    static bool open(const std::string& pathOrAddress);
};

}  // namespace sys
