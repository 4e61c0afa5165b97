/*
 * Parses an image catalogue file into entries keyed by image name, each a glyph of the catalogue's
 * one font. load reads the file, checks its top-level shape, then hands each item to readEntry;
 * the first bad entry fails the whole load, with its reason in *error. Hex parsing is shared
 * between code points and #rrggbb colours.
 */
#include "ImageCatalogue.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace ui {
namespace {

std::optional<char32_t> hexCodepoint(const std::string& text) {
    // At most six hex digits in either case, so the largest value is 0xFFFFFF; an empty string or
    // any other character gives nothing, and "2A" gives 42.
    if (text.empty() || text.size() > 6) return std::nullopt;
    char32_t value = 0;
    for (char digit : text) {
        int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                     : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                     : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                                    : -1;
        if (nibble < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(nibble);
    }
    return value;
}

std::optional<Color> hexColor(const std::string& text) {
    // Exactly "#" and six digits: "#FF8000" splits into red 255, green 128 and blue 0.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    auto value = hexCodepoint(text.substr(1));
    if (!value) return std::nullopt;
    return Color::rgb255(static_cast<int>(*value >> 16 & 0xFF), static_cast<int>(*value >> 8 & 0xFF),
                         static_cast<int>(*value & 0xFF));
}

// Stores the reason only when the caller asked for it and returns false, so a check can end with
// return fail(...).
bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

bool readEntry(const std::string& name, const nlohmann::json& item, const std::string& font,
               ImageCatalogue::Entry& entry, std::string* error) {
    // Both icon and codepoint must be present and be strings; any other shape fails with the
    // entry's name.
    if (!item.is_object() || !item.contains("icon") || !item["icon"].is_string() || !item.contains("codepoint") ||
        !item["codepoint"].is_string()) {
        return fail(error, "\"" + name + "\" needs an icon and a codepoint");
    }
    auto codepoint = hexCodepoint(item["codepoint"].get<std::string>());
    // Zero is refused here, as fontHasGlyph also treats zero as no glyph.
    if (!codepoint || *codepoint == 0) return fail(error, "\"" + name + "\" has no hexadecimal codepoint");
    entry.icon = item["icon"].get<std::string>();
    entry.glyph = {font, *codepoint, Color::white()};
    // The default size, kept unless a valid "points" replaces it.
    entry.points = {24, 24};
    if (item.contains("points")) {
        const auto& points = item["points"];
        // Points must be exactly two positive numbers: [24, 0] and [24] are both rejected.
        if (!points.is_array() || points.size() != 2 || !points[0].is_number() || !points[1].is_number() ||
            points[0].get<double>() <= 0 || points[1].get<double>() <= 0) {
            return fail(error, "\"" + name + "\" has points that are not a width and a height");
        }
        entry.points = {points[0].get<double>(), points[1].get<double>()};
    }
    if (item.contains("color")) {
        // A colour that is not a string becomes nothing and fails like a malformed one.
        auto color = item["color"].is_string() ? hexColor(item["color"].get<std::string>()) : std::nullopt;
        if (!color) return fail(error, "\"" + name + "\" has a colour that is not #rrggbb");
        entry.glyph.color = *color;
    }
    return true;
}

}  // namespace

std::optional<ImageCatalogue> ImageCatalogue::load(const std::string& path, std::string* error) {
    std::ifstream file(path);
    if (!file) {
        fail(error, "no catalogue at " + path);
        return std::nullopt;
    }
    // Parsing with exceptions off yields a discarded value for malformed JSON instead of throwing.
    auto json = nlohmann::json::parse(file, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("font") || !json["font"].is_string() ||
        !json.contains("images") || !json["images"].is_object()) {
        fail(error, path + " is not an image catalogue");
        return std::nullopt;
    }
    ImageCatalogue catalogue;
    catalogue.font_ = json["font"].get<std::string>();
    for (const auto& [name, item] : json["images"].items()) {
        Entry entry;
        // One bad entry discards the whole catalogue, and *error names that entry.
        if (!readEntry(name, item, catalogue.font_, entry, error)) return std::nullopt;
        catalogue.entries_.emplace(name, std::move(entry));
    }
    return catalogue;
}

const ImageCatalogue::Entry* ImageCatalogue::find(const std::string& name) const {
    auto found = entries_.find(name);
    // Null when the catalogue has no image of that name.
    return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace ui
