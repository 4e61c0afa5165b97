/*
 * Makes Font values and answers their metrics. system() always uses the DejaVu Sans family.
 * named() looks a name up in a process-wide registry guarded by one mutex, and registerFace() adds
 * entries to it or replaces them. Ascender, line height and width are computed by the Pango text
 * code on the calling thread's context.
 */
#include "Font.h"

#include <map>
#include <mutex>

#include "PangoText.h"

namespace ui {
namespace {

constexpr const char* kSystemFamily = "DejaVu Sans";
constexpr const char* kMonospacedFamily = "DejaVu Sans Mono";
// Only recorded as the font's name; drawing and metrics go by the family, never by this name.
constexpr const char* kSystemName = ".SystemFont";

// What a registered name stands for: the DejaVu family to draw with, the weight and the slant.
struct Face {
    std::string family;
    FontWeight weight;
    bool italic;
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Face>& registeredFaces() {
    // Seeded with the DejaVu faces under names both with and without spaces. registerFace adds
    // application names to the same map.
    static std::map<std::string, Face> faces = {
        {"DejaVuSans", {kSystemFamily, FontWeight::regular, false}},
        {"DejaVu Sans", {kSystemFamily, FontWeight::regular, false}},
        {"DejaVuSans-Bold", {kSystemFamily, FontWeight::bold, false}},
        {"DejaVuSans-Oblique", {kSystemFamily, FontWeight::regular, true}},
        {"DejaVuSans-BoldOblique", {kSystemFamily, FontWeight::bold, true}},
        {"DejaVuSansMono", {kMonospacedFamily, FontWeight::regular, false}},
        {"DejaVu Sans Mono", {kMonospacedFamily, FontWeight::regular, false}},
        {"DejaVuSansMono-Bold", {kMonospacedFamily, FontWeight::bold, false}},
        {"DejaVuSerif", {"DejaVu Serif", FontWeight::regular, false}},
        {"DejaVuSerif-Bold", {"DejaVu Serif", FontWeight::bold, false}},
    };
    return faces;
}

}  // namespace


// Italic stays false. The weight is kept exactly as given, though drawing tells weights apart only
// through isBold().
Font Font::system(double size, FontWeight weight) {
    Font font;
    font.name = kSystemName;
    font.family = kSystemFamily;
    font.weight = weight;
    font.size = size;
    return font;
}

// The lookup is an exact, case-sensitive match on the whole name; any other name gives nullopt.
// The asked-for name, not the family, becomes the font's name.
std::optional<Font> Font::named(const std::string& name, double size) {
    std::lock_guard lock(registryMutex());
    auto& faces = registeredFaces();
    auto found = faces.find(name);
    if (found == faces.end()) return std::nullopt;
    Font font;
    font.name = name;
    font.family = found->second.family;
    font.weight = found->second.weight;
    font.italic = found->second.italic;
    font.size = size;
    return font;
}

void Font::registerFace(const std::string& name, const std::string& family, FontWeight weight, bool italic) {
    std::lock_guard lock(registryMutex());
    // operator[] replaces an existing entry, built-in DejaVu names included, so the last
    // registration wins.
    registeredFaces()[name] = Face{family, weight, italic};
}

// Copies the name, family, weight and slant; only the size changes.
Font Font::withSize(double newSize) const {
    Font font = *this;
    font.size = newSize;
    return font;
}

double Font::ascender() const { return detail::fontMetrics(*this).ascent; }

double Font::lineHeight() const {
    auto metrics = detail::fontMetrics(*this);
    // No extra leading is added: for example, an ascent of 15.5 and a descent of 4 give a line
    // height of 19.5.
    return metrics.ascent + metrics.descent;
}

double Font::width(const std::string& text) const {
    // Invalid bytes are replaced first, so the single span must end at the size of the repaired
    // text, not the input's. Its colour is black because colour plays no part in the width or the
    // cached key.
    auto valid = detail::validUtf8(text);
    return detail::lineWidth(valid, {{0, valid.size(), *this, Color::black()}});
}

}  // namespace ui
