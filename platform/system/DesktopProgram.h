#pragma once
// Runs one of the desktop's own programs (xclip, xdg-open) found on PATH, with text on its
// standard input. Either it waits for the program to end (true when it exited with 0), or it lets
// the program run on and a thread of its own collects it (true when it started). Its output goes
// nowhere. Any thread.
#include <string>
#include <vector>

namespace sys {

class DesktopProgram {
public:
    enum class Wait { untilExit, no };
    // Whether the program (a path, or a name looked up on PATH) is there and may be run.
    static bool found(const std::string& program);
    static bool run(const std::vector<std::string>& arguments, const std::string& input, Wait wait);
};

}  // namespace sys
