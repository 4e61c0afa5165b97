#pragma once
// Breaks attributed text into lines for a width and a line limit, and places each piece. Labels,
// buttons and fields measure with it (sizeThatFits) and the renderer draws exactly what it laid
// out, so a measured size always matches the drawn text. Breaks at spaces (and between the words
// of scripts written without them: Chinese, Japanese, Thai), or inside a word that is wider than
// the line (between characters, never inside one); explicit newlines always break. The last
// allowed line is truncated with an ellipsis when text is left over and the mode truncates. Each
// line is shaped as a whole, in every script: right-to-left runs are ordered right to left within
// their line, and the line itself is placed by the alignment. A paragraph that reads right to left
// (its first strong letter Arabic or Hebrew) orders every line from the right, and its natural
// alignment is right. Only what the lines can show of a text is laid out (a text from outside may
// be megabytes), and each line is shaped once, when laid out.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AttributedString.h"
#include "platform/ui/Geometry.h"

namespace ui {

namespace detail {
struct ShapedLine;
}

struct TextFragment {
    std::string text;
    Font font;
    Color color;
    double x = 0;  // where its text is drawn, from the line's left edge
    double width = 0;
};

struct TextLine {
    std::vector<TextFragment> fragments;
    double width = 0;
    double ascent = 0;
    double height = 0;
    double y = 0;  // top of the line from the top of the text
    // The line as laid out, drawn as it is on the thread that laid it out.
    std::shared_ptr<const detail::ShapedLine> shaped;
};

struct TextLayout {
    std::vector<TextLine> lines;
    Size size;  // rounded up to whole points, as views measure
    TextAlignment alignment = TextAlignment::natural;
    bool rightToLeft = false;

    // maxLines 0: as many as a screen shows (128 at most).
    static TextLayout make(const AttributedString& text, const Font& font, const Color& color,
                           double maxWidth = std::numeric_limits<double>::infinity(), int maxLines = 0,
                           LineBreakMode mode = LineBreakMode::truncatingTail);
    // The x of a line inside a box of the given width, by alignment.
    double lineX(const TextLine& line, double boxWidth) const;
};

}  // namespace ui
