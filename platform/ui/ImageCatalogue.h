#pragma once
// The pictures a bundle names without files of their own, from its "Images.json": each image
// name maps to a glyph of one icon font, which the renderer draws at the size, tint and scale it
// is shown at.
//   {"font": "<family>",
//    "images": {"<name>": {"icon": "<the font's own name of the glyph>", "codepoint": "<hex>",
//                          "points": [width, height] (24 x 24 when absent),
//                          "color": "#rrggbb" (white when absent: the colour where no tint applies)}}}
#include <map>
#include <optional>
#include <string>

#include "Geometry.h"
#include "Image.h"

namespace ui {

class ImageCatalogue {
public:
    struct Entry {
        std::string icon;
        ImageGlyph glyph;
        Size points;
    };

    // Nothing, with the reason in *error, when the file is missing or not such a catalogue.
    static std::optional<ImageCatalogue> load(const std::string& path, std::string* error = nullptr);

    const std::string& font() const { return font_; }
    const std::map<std::string, Entry>& entries() const { return entries_; }
    const Entry* find(const std::string& name) const;

private:
    std::string font_;
    std::map<std::string, Entry> entries_;
};

}  // namespace ui
