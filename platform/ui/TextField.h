#pragma once
// A one-line editable text, drawn in its border style with its placeholder while empty, dots in
// place of a secure text, and a caret while editing. While it is the first responder it takes keystrokes: each edit is
// offered to the delegate (which may refuse it or change the text itself) and, when taken,
// applied and followed by editing-changed. Setting text from code asks nobody and sends
// nothing. type(), paste(), deleteBackward() and pressReturn() are the keyboard for tests; a
// field that is not yet editing is focused first, as a person taps it before typing.
#include <memory>
#include <string>

#include "Control.h"
#include "platform/ui/text/AttributedString.h"
#include "TextInput.h"
#include "platform/ui/text/TextLayoutCache.h"

namespace ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual bool shouldChangeCharacters(TextField&, TextRange, const std::string& replacement) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
};

enum class TextBorderStyle { none, line, bezel, roundedRect };

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    Font font() const { return font_; }
    void setFont(const Font& font) { changeDrawn(font_, font); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { changeDrawn(textColor_, color); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { changeDrawn(alignment_, alignment); }
    void setSecureTextEntry(bool secure);
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
    AutocapitalizationType autocapitalizationType() const { return capitalization_; }
    void setAutocapitalizationType(AutocapitalizationType type) { capitalization_ = type; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style) { changeDrawn(borderStyle_, style); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isEditing() const { return isFirstResponder(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    // Asks the delegate, then sends editing-did-begin.
    bool becomeFirstResponder() override;
    // Sends editing-did-end.
    bool resignFirstResponder() override;

    // The keyboard. Each returns false when the field could not take focus.
    bool type(const std::string& text);
    bool paste(const std::string& text);
    bool deleteBackward();
    // The return key: asks the delegate, then sends editing-did-end-on-exit.
    bool pressReturn();

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas) const override;
    // A finger lifted on the field gives it the keyboard.
    void touchesEnded(const Touch& touch) override;

private:
    bool focus();
    // Offers one edit to the delegate and applies it when taken.
    void edit(TextRange range, const std::string& replacement);
    std::string shownText() const;
    // The shown text (or the placeholder) on one line, however long.
    TextLayout shownLayout() const;
    void drawBorder(Canvas& canvas) const;
    Rect textBox() const;

    std::string text_;
    std::string placeholder_;
    Color placeholderColor_ = Color::white(0.7);
    Font font_ = Font::standard();
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::natural;
    bool secure_ = false;
    KeyboardType keyboardType_ = KeyboardType::standard;
    ReturnKeyType returnKeyType_ = ReturnKeyType::standard;
    AutocapitalizationType capitalization_ = AutocapitalizationType::sentences;
    TextBorderStyle borderStyle_ = TextBorderStyle::none;
    std::weak_ptr<TextFieldDelegate> delegate_;
    TextLayoutCache layouts_;
};

}  // namespace ui
