/*
 * Turns text into QR pixels. encode asks libqrencode for the symbol and copies it into a grid with
 * a light border. qrImageFor checks the requested size, then samples that grid nearest-neighbour
 * into an opaque RGBA bitmap at the main screen's scale. codeFromScannedString and
 * connectURLForCode work on strings alone.
 */
#include "QZQRKit.h"

#include <qrencode.h>

#include <cmath>
#include <regex>
#include <vector>

#include "platform/base/Config.h"
#include "platform/base/Text.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

// The QR symbol as dark/light modules with a one-module light border around it.
struct ModuleGrid {
    int side = 0;
    std::vector<bool> dark;
};

std::optional<ModuleGrid> encode(const std::string& text) {
    // Version 0 lets libqrencode pick the smallest version that fits. The bytes are encoded as
    // they are, so the text counts as its UTF-8 bytes. Null comes back on failure, for example for
    // text too long for any version.
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    ModuleGrid grid;
    grid.side = code->width + 2;
    grid.dark.assign(static_cast<size_t>(grid.side) * grid.side, false);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each libqrencode byte marks a dark module; the +1 on both axes leaves the
            // border row and column light.
            grid.dark[static_cast<size_t>(y + 1) * grid.side + x + 1] = code->data[y * code->width + x] & 1;
        }
    }
    QRcode_free(code);
    return grid;
}

// Larger bitmaps than a graphics context would take are refused rather than allocated.
constexpr long kMaximumPixelSide = 16384;

}  // namespace

std::string QZQRKit::connectURLForCode(const std::string& code) {
    return "https://" + base::Config::shared().string(base::ConfigKey::kWebDomain) + "/c/?x=" + code;
}

std::optional<std::string> QZQRKit::codeFromScannedString(const std::string& text) {
    // Built once. regex_search takes the first match from the left, so a text carrying two codes
    // yields the earlier one.
    static const std::regex pattern("(?:^|[?&]X=|/C/|CODE=)([A-Z0-9]{8})(?:$|[^A-Z0-9])");
    const std::string candidate = base::text::upperCased(base::text::trimmed(text));
    std::smatch match;
    if (!std::regex_search(candidate, match, pattern)) return std::nullopt;
    return match[1].str();
}

std::shared_ptr<ui::Image> QZQRKit::qrImageFor(const std::string& text, double size) {
    if (text.empty()) return nullptr;
    const double scale = ui::Screen::main().scale();
    const double exactSide = size * scale;
    // The negated test also turns away NaN; below half a pixel the rounded side would be zero.
    if (!(exactSide >= 0.5) || exactSide > kMaximumPixelSide) return nullptr;
    auto grid = encode(text);
    if (!grid) return nullptr;

    const long side = std::lround(exactSide);
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (long y = 0; y < side; ++y) {
        // Integer division picks the module under each pixel: with a 27-module grid and 300
        // pixels, y = 150 gives row 150 * 27 / 300 = 13.
        const long row = y * grid->side / side;
        for (long x = 0; x < side; ++x) {
            const long column = x * grid->side / side;
            const uint8_t level = grid->dark[static_cast<size_t>(row * grid->side + column)] ? 0 : 255;
            uint8_t* pixel = &pixels[static_cast<size_t>(y * side + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = level;
            pixel[3] = 255;
        }
    }
    return ui::Image::fromPixels(static_cast<int>(side), static_cast<int>(side), std::move(pixels), scale);
}
