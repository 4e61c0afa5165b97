/*
 * Resolves fonts to Cairo scaled fonts. Named faces come from a mutex-guarded registry that maps a
 * face name to family, weight and slant; it is seeded with DejaVu names. The system font is DejaVu
 * Sans under a fixed name. Metrics and widths go through scaledFont, which creates one Cairo
 * toy-font scaled font per family, boldness, slant and size, and keeps it for the life of the
 * process under its own mutex. Every scaled font made here uses the same unhinted,
 * gray-antialiased options.
 */
#include "Font.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

#include "CairoText.h"

namespace ui {
namespace {

constexpr const char* kSystemFamily = "DejaVu Sans";
constexpr const char* kMonospacedFamily = "DejaVu Sans Mono";
constexpr const char* kSystemName = ".SystemFont";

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
    // Both the hyphenated names and the spaced family names are keys, so either spelling finds the
    // same face; registerFace adds or replaces entries here.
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

namespace detail {

const cairo_font_options_t* textFontOptions() {
    // Made once on first use and never freed; the same pointer is passed to every scaled font.
    static cairo_font_options_t* options = [] {
        auto* made = cairo_font_options_create();
        // With metric hinting off, advances are not rounded to whole pixels, so measured widths
        // keep their fractional values.
        cairo_font_options_set_hint_metrics(made, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(made, CAIRO_ANTIALIAS_GRAY);
        return made;
    }();
    return options;
}

using ScaledFontCache = std::map<std::tuple<std::string, bool, bool, double>, cairo_scaled_font_t*>;

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

ScaledFontCache& scaledFontCache() {
    static ScaledFontCache cache;
    return cache;
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds check for leaks at exit: hand back the faces and the font libraries'
// caches, which otherwise live as long as the process, as they should.
void releaseFontsAtExit() {
    std::lock_guard lock(cacheMutex());
    for (auto& [key, scaled] : scaledFontCache()) cairo_scaled_font_destroy(scaled);
    scaledFontCache().clear();
    cairo_debug_reset_static_data();
    FcFini();
}
#endif

cairo_scaled_font_t* scaledFont(const Font& font) {
    // The key uses isBold rather than the weight, so weights with the same isBold answer share one
    // entry; the name is not in the key either, so different names for the same family and style
    // share too.
    auto key = std::make_tuple(font.family, font.isBold(), font.italic, font.size);
    std::lock_guard lock(cacheMutex());
    auto& cache = scaledFontCache();
#if defined(__SANITIZE_ADDRESS__)
    if (cache.empty()) {
        // The static makes this run once, on the first lookup; later empty caches skip it.
        static bool registered = std::atexit(releaseFontsAtExit) == 0;
        (void)registered;
    }
#endif
    auto found = cache.find(key);
    // Cached fonts are destroyed only by the sanitizer exit hook, so callers use the returned
    // pointer without owning it and must not destroy it.
    if (found != cache.end()) return found->second;
    auto* face = cairo_toy_font_face_create(font.family.c_str(),
                                            font.italic ? CAIRO_FONT_SLANT_OBLIQUE : CAIRO_FONT_SLANT_NORMAL,
                                            font.isBold() ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t size;
    cairo_matrix_t identity;
    // The font matrix scales the face to font.size on both axes; the identity matrix adds no
    // device scaling.
    cairo_matrix_init_scale(&size, font.size, font.size);
    cairo_matrix_init_identity(&identity);
    auto* scaled = cairo_scaled_font_create(face, &size, &identity, textFontOptions());
    // The scaled font keeps its own reference to the face, so this one is released at once.
    cairo_font_face_destroy(face);
    cache.emplace(key, scaled);
    return scaled;
}

}  // namespace detail

Font Font::system(double size, FontWeight weight) {
    Font font;
    font.name = kSystemName;
    font.family = kSystemFamily;
    font.weight = weight;
    font.size = size;
    return font;
}

std::optional<Font> Font::named(const std::string& name, double size) {
    std::lock_guard lock(registryMutex());
    auto& faces = registeredFaces();
    auto found = faces.find(name);
    // An unregistered name gives no font rather than a fallback.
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
    // operator[] replaces a face already registered under the name.
    registeredFaces()[name] = Face{family, weight, italic};
}

Font Font::withSize(double newSize) const {
    Font font = *this;
    font.size = newSize;
    return font;
}

double Font::ascender() const {
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(detail::scaledFont(*this), &extents);
    return extents.ascent;
}

double Font::lineHeight() const {
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(detail::scaledFont(*this), &extents);
    // Ascent plus descent only, without the extra line gap that Cairo's height includes.
    return extents.ascent + extents.descent;
}

double Font::width(const std::string& text) const {
    // Empty text returns 0 without looking up or creating a scaled font.
    if (text.empty()) return 0;
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(detail::scaledFont(*this), text.c_str(), &extents);
    // The advance rather than the ink width, so trailing spaces add to the width.
    return extents.x_advance;
}

}  // namespace ui
