#include "Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Canvas.h"

namespace ui {
namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

}  // namespace

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(const std::string& text) { setAttributedText(AttributedString(text)); }

// The same text again (a status line set on every tick) keeps its layout and its pixels.
void Label::setAttributedText(const AttributedString& text) {
    if (text == text_) return;
    text_ = text;
    layouts_.textChanged();
    setNeedsLayout();
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsLayout();
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) { changeDrawn(numberOfLines_, std::max(0, lines)); }

TextAlignment Label::textAlignment() const { return text_.paragraph().alignment.value_or(alignment_); }

TextLayout Label::layoutFor(double width, int lines) const { return layoutFor(font_, width, lines); }

TextLayout Label::layoutFor(const Font& font, double width, int lines) const {
    return layouts_.layout({font, textColor_, width, lines, lineBreakMode_, textAlignment()}, [this] { return text_; });
}

Size Label::sizeThatFits(Size size) const {
    double width = numberOfLines_ == 1 || size.width <= 0 ? kUnlimited : size.width;
    return layoutFor(width, numberOfLines_).size;
}

Size Label::intrinsicContentSize() const {
    double width = numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : kUnlimited;
    return layoutFor(width, numberOfLines_).size;
}

TextLayout Label::drawnLayout() const {
    Rect box = bounds();
    // Only whole lines that fit the height are drawn, measured in the fonts they are drawn in
    // (an attributed text's own, not the label's); no more are laid out than the smallest font's
    // lines that fit, however many the text holds.
    double smallestLine = font_.lineHeight();
    for (const auto& run : text_.runs()) smallestLine = std::min(smallestLine, run.font.value_or(font_).lineHeight());
    const int linesInHeight = static_cast<int>(box.height() / std::max(1.0, smallestLine)) + 1;
    const int lines = numberOfLines_ == 0 ? linesInHeight : std::min(numberOfLines_, linesInHeight);
    auto layout = layoutFor(box.width(), lines);
    int fitting = 0;
    for (const auto& line : layout.lines) {
        if (line.y + line.height > box.height() + 1e-6) break;
        ++fitting;
    }
    fitting = std::max(1, fitting);
    if (fitting < static_cast<int>(layout.lines.size())) layout = layoutFor(box.width(), fitting);
    if (adjustsFontSize_ && numberOfLines_ == 1) {
        double natural = layoutFor(kUnlimited, 1).size.width;
        if (natural > box.width() && natural > 0) {
            double factor = std::max(minimumScaleFactor_, box.width() / natural);
            layout = layoutFor(font_.withSize(font_.size * factor), box.width(), 1);
            // Laid-out widths are rounded up: a text scaled to the box may still be a point wider.
            for (int step = 0; step < 3 && layout.size.width > box.width() && factor > minimumScaleFactor_; ++step) {
                factor = std::max(minimumScaleFactor_, factor * box.width() / layout.size.width);
                layout = layoutFor(font_.withSize(font_.size * factor), box.width(), 1);
            }
        }
    }
    return layout;
}

void Label::draw(Canvas& canvas) const {
    if (text_.empty()) return;
    auto layout = drawnLayout();
    Rect box = bounds();
    double top = box.minY() + (box.height() - layout.size.height) / 2;
    canvas.drawText(layout, {box.minX(), top, box.width(), layout.size.height});
}

}  // namespace ui
