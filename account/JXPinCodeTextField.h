#pragma once
// The field a monitor types a camera's connect code into. It draws one bar under each character
// position ("box"), spreads the typed characters so that each sits centred over its box, takes
// only the symbols of the connect-code alphabet when they are typed one at a time, and turns a
// paste into a clean upper-case code. It is its own delegate and keeps its system settings
// (delegate, keyboard, alignment, border) pinned: they are set again whenever editing begins.
// Code that changes the text (a scanned or linked code) sets it and then sends the
// editing-changed event, so the bars and the spacing follow.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"

namespace ui {
class Layer;
}  // namespace ui

class JXPinCodeTextField : public ui::TextField, public ui::TextFieldDelegate {
public:
    explicit JXPinCodeTextField(const ui::Rect& frame = {});

    // Number of boxes and the longest text taken; a stored 0 reads as 4.
    size_t digitsCount() const;
    void setDigitsCount(size_t count);
    // Height of each bar; a stored 0 reads as 4.
    double borderHeight() const;
    void setBorderHeight(double height);
    // Gap between two bars; a stored 0 reads as 10.
    double bordersSpacing() const;
    void setBordersSpacing(double spacing);
    ui::Color filledDigitBorderColor() const { return filledColor_; }
    ui::Color emptyDigitBorderColor() const { return emptyColor_; }
    const std::vector<std::shared_ptr<ui::Layer>>& borders() const { return borders_; }
    // Width of one bar: the field's width less 20 points on each side and the gaps, shared out.
    double borderWidth() const;

    // The blank view before the text that places the first character.
    const std::shared_ptr<ui::View>& leftView() const { return leftView_; }
    // Extra space after each character of the text, in order (the text's kerning).
    const std::vector<double>& characterKerning() const { return kerning_; }

    void clearText();

    bool becomeFirstResponder() override;
    ui::Size intrinsicContentSize() const override;
    void draw(ui::Canvas& canvas) const override;

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;

protected:
    void layoutSubviews() override;

private:
    void setup();
    void setupBorders();
    void configureDefaultValues();
    void pinSystemSettings();
    void textFieldDidChange();
    void configureBorderColors();
    void configureInitialSpacingAtIndex(size_t index);
    void addInitialSpacing(double width);
    void addSpacingToTextWithLength(size_t length);
    double spacingToDigitAtIndex(size_t index, const std::vector<std::string>& characters) const;

    bool acceptsTypedEdit(ui::TextRange range, const std::string& replacement) const;
    void replaceWithPastedCode(const std::string& pasted);
    size_t textLength() const;

    size_t digitsCount_ = 0;
    double borderHeight_ = 0;
    double bordersSpacing_ = 0;
    ui::Color filledColor_ = ui::Color::lightGray();
    ui::Color emptyColor_ = ui::Color::red();
    std::vector<std::shared_ptr<ui::Layer>> borders_;
    std::shared_ptr<ui::View> leftView_;
    std::vector<double> kerning_;
};
