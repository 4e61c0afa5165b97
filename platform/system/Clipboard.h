#pragma once
// The desktop's clipboard, where a copied text goes. A desktop window that holds the clipboard
// itself (SDL) installs its own writer; otherwise xclip takes the text on an X display; without
// either there is no clipboard and nothing is copied. text() is what was copied last. Main thread.
#include <functional>
#include <string>

namespace sys {

class Clipboard {
public:
    // True when the text reached the clipboard.
    using Writer = std::function<bool(const std::string& text)>;

    static Clipboard& shared();

    // Whether a clipboard can take a text at all: a writer, or an X display.
    bool available() const;
    bool setText(const std::string& text);
    const std::string& text() const { return text_; }
    // An empty writer goes back to xclip (or to none without a display).
    void setWriter(Writer writer) { writer_ = std::move(writer); }
    void resetForTesting();

    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

private:
    Clipboard() = default;
    static bool writeWithXclip(const std::string& text);

    Writer writer_;
    std::string text_;
};

}  // namespace sys
