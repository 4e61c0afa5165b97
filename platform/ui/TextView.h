#pragma once
// A multi-line text, editable or not. Like a text field it takes keystrokes while it is the first
// responder, offering each edit to its delegate and telling it of each change; type(), paste()
// and deleteBackward() are the keyboard for tests. Text is drawn from the top inside the
// container inset.
#include <memory>
#include <string>

#include "platform/ui/text/AttributedString.h"
#include "TextInput.h"
#include "View.h"

namespace ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool shouldChangeText(TextView&, TextRange, const std::string& replacement) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public View {
public:
    explicit TextView(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text) { changeDrawn(text_, text); }
    Font font() const { return font_; }
    void setFont(const Font& font) { changeDrawn(font_, font); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { changeDrawn(textColor_, color); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { changeDrawn(alignment_, alignment); }
    void setEditable(bool editable) { editable_ = editable; }
    void setTextContainerInset(const EdgeInsets& inset) { changeDrawn(inset_, inset); }
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }

    bool canBecomeFirstResponder() const override { return editable_; }

    bool type(const std::string& text);
    bool paste(const std::string& text);
    bool deleteBackward();

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas) const override;
    // A finger lifted on an editable text view gives it the keyboard.
    void touchesEnded(const Touch& touch) override;

private:
    bool focus();
    void edit(TextRange range, const std::string& replacement);

    std::string text_;
    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
    bool editable_ = true;
    EdgeInsets inset_{8, 0, 8, 0};
    KeyboardType keyboardType_ = KeyboardType::standard;
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ui
