#pragma once
// A typeface at a size. DejaVu stands in for every face: the system font is DejaVu Sans, and the
// application's own faces are registered by name (registerFace) onto a DejaVu family and weight.
// Characters the face lacks (other scripts, emoji) are drawn in a face fontconfig finds for them.
// named() finds a registered face or a DejaVu face by its own name and returns nothing for an
// unknown name, so callers can fall back to a system font as on the phone. Metrics are Pango's
// with hinting off, so measured sizes are the same on every machine with the same fonts.
#include <optional>
#include <string>

namespace ui {

enum class FontWeight { ultraLight, light, regular, medium, semibold, bold, heavy, black };

struct Font {
    std::string name;                 // the name asked for ("MONT-SEMIBOLD", ".SystemFont")
    std::string family = "DejaVu Sans";
    FontWeight weight = FontWeight::regular;
    bool italic = false;
    double size = 17;
    friend bool operator==(const Font&, const Font&) = default;

    static Font system(double size, FontWeight weight = FontWeight::regular);
    static Font boldSystem(double size) { return system(size, FontWeight::bold); }
    // A registered face, or a DejaVu face by name ("DejaVuSans-Bold", "DejaVu Sans Mono");
    // nothing when no face of that name exists.
    static std::optional<Font> named(const std::string& name, double size);
    // Makes `name` available to named(), drawn with the given DejaVu family and weight.
    static void registerFace(const std::string& name, const std::string& family, FontWeight weight,
                             bool italic = false);
    // The labels' default font.
    static Font standard() { return system(17); }

    Font withSize(double newSize) const;
    bool isBold() const { return weight >= FontWeight::semibold; }

    // Metrics in points, of the face itself.
    double ascender() const;
    double lineHeight() const;
    // Advance width of a single line of text, shaped, with fallback faces where needed.
    double width(const std::string& text) const;
};

}  // namespace ui
