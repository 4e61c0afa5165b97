#pragma once
// A view's layouts of its text: each made once for its inputs (width, line limit, font, colour,
// alignment) and reused by every draw and measure until the view's text is replaced, so drawing
// a text costs no laying out. The text is asked for only when a layout is made: a text from
// outside may be megabytes, and is neither copied nor compared per draw.
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "AttributedString.h"
#include "TextLayout.h"

namespace ui {

struct TextLayoutInputs {
    Font font;
    Color color;
    double maxWidth = std::numeric_limits<double>::infinity();
    int maxLines = 0;
    LineBreakMode mode = LineBreakMode::truncatingTail;
    std::optional<TextAlignment> alignment;  // over the text's own paragraph alignment

    bool operator==(const TextLayoutInputs&) const = default;
};

class TextLayoutCache {
public:
    TextLayout layout(const TextLayoutInputs& inputs, const std::function<AttributedString()>& text) const;
    // The text the view shows was replaced.
    void textChanged() { layouts_.clear(); }

private:
    mutable std::vector<std::pair<TextLayoutInputs, TextLayout>> layouts_;
};

}  // namespace ui
