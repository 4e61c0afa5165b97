#pragma once
// Connect codes as text from outside, and back: the code carried by a scanned QR payload or an
// opened link, the connect link of a code, and the QR image of any text. No state.
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Image;
}

class QZQRKit {
public:
    // "https://<web domain>/c/?x=<code>", the code as given.
    static std::string connectURLForCode(const std::string& code);
    // The eight letters and digits of a code, upper-cased, found at the start of the text or
    // after "?X=", "&X=", "/C/" or "CODE=" (any case) and not followed by another letter or digit;
    // or the whole text when it is such a code. White space around the text is ignored.
    static std::optional<std::string> codeFromScannedString(const std::string& text);
    // The text's QR code (UTF-8 bytes, error correction M, a one-module light border), black on
    // white, `size` points square at the main screen's scale, scaled nearest-neighbour so the
    // modules stay sharp. Null for an empty text or when no image can be made.
    static std::shared_ptr<ui::Image> qrImageFor(const std::string& text, double size);
};
