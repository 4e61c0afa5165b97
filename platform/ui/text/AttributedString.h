#pragma once
// Text made of runs that each may carry their own font and colour, plus one paragraph style
// (line spacing, alignment) for the whole text. Runs without a font or colour take the ones of
// the label or button that shows them.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "Font.h"

namespace ui {

enum class TextAlignment { natural, left, center, right, justified };

enum class LineBreakMode { wordWrap, charWrap, clipping, truncatingTail };

struct TextRun {
    std::string text;
    std::optional<Font> font;
    std::optional<Color> color;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct ParagraphStyle {
    double lineSpacing = 0;
    std::optional<TextAlignment> alignment;
    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(std::string text, std::optional<Font> font = std::nullopt,
                              std::optional<Color> color = std::nullopt);

    AttributedString& append(std::string text, std::optional<Font> font = std::nullopt,
                             std::optional<Color> color = std::nullopt);
    const std::vector<TextRun>& runs() const { return runs_; }
    // The plain text of all runs.
    std::string string() const;
    bool empty() const;

    ParagraphStyle& paragraph() { return paragraph_; }
    const ParagraphStyle& paragraph() const { return paragraph_; }

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::vector<TextRun> runs_;
    ParagraphStyle paragraph_;
};

}  // namespace ui
