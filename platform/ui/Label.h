#pragma once
// A read-only text: plain or attributed, in a font and colour, aligned, on a limited number of
// lines (0: as many as needed), truncated with an ellipsis. The text is drawn vertically
// centred in the bounds, as on the phone. Sizes come from TextLayout, so sizeThatFits() is the
// size the text is drawn at. A single-line label measures its whole line whatever width it is
// offered; a multi-line label wraps within the offered width. Labels do not take touches.
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/text/TextLayout.h"
#include "platform/ui/text/TextLayoutCache.h"
#include "View.h"

namespace ui {

class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    std::string text() const { return text_.string(); }
    // Plain text in the label's font and colour.
    void setText(const std::string& text);
    const AttributedString& attributedText() const { return text_; }
    void setAttributedText(const AttributedString& text);

    Font font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { changeDrawn(textColor_, color); }
    // The paragraph style's alignment when the attributed text has one.
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment alignment) { changeDrawn(alignment_, alignment); }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { changeDrawn(lineBreakMode_, mode); }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { changeDrawn(adjustsFontSize_, adjusts); }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor) { changeDrawn(minimumScaleFactor_, factor); }

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    // The text as it is drawn in the current bounds.
    TextLayout drawnLayout() const;
    void draw(Canvas& canvas) const override;

private:
    TextLayout layoutFor(double width, int lines) const;
    TextLayout layoutFor(const Font& font, double width, int lines) const;

    AttributedString text_;
    Font font_ = Font::standard();
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::truncatingTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    double preferredMaxLayoutWidth_ = 0;
    TextLayoutCache layouts_;
};

}  // namespace ui
