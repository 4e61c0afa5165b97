/*
 * Builds text as a list of runs that are never empty and joins them back into plain text.
 */
#include "AttributedString.h"

namespace ui {

AttributedString::AttributedString(std::string text, std::optional<Font> font, std::optional<Color> color) {
    append(std::move(text), std::move(font), color);
}

AttributedString& AttributedString::append(std::string text, std::optional<Font> font, std::optional<Color> color) {
    // Empty text adds no run, so appending "" leaves the string equal to one without that call.
    if (!text.empty()) runs_.push_back({std::move(text), std::move(font), color});
    return *this;
}

std::string AttributedString::string() const {
    std::string text;
    for (const auto& run : runs_) text += run.text;
    return text;
}

// Equivalent to having no runs, since append never stores an empty one.
bool AttributedString::empty() const {
    for (const auto& run : runs_) {
        if (!run.text.empty()) return false;
    }
    return true;
}

}  // namespace ui
