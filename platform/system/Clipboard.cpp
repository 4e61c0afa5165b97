#include "platform/system/Clipboard.h"

#include <cstdlib>

#include "platform/system/DesktopProgram.h"

namespace sys {

Clipboard& Clipboard::shared() {
    static Clipboard clipboard;
    return clipboard;
}

bool Clipboard::available() const {
    const char* display = std::getenv("DISPLAY");
    return writer_ || (display && *display);
}

bool Clipboard::setText(const std::string& text) {
    if (!available()) return false;
    const bool written = writer_ ? writer_(text) : writeWithXclip(text);
    if (written) text_ = text;
    return written;
}

bool Clipboard::writeWithXclip(const std::string& text) {
    // xclip reads the text, then leaves a child of its own serving it until another copy.
    return DesktopProgram::run({"xclip", "-selection", "clipboard", "-in"}, text, DesktopProgram::Wait::untilExit);
}

void Clipboard::resetForTesting() {
    writer_ = nullptr;
    text_.clear();
}

}  // namespace sys
