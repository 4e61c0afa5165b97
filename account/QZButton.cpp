#include "QZButton.h"

#include <algorithm>

#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

constexpr int kMaxTitleLines = 3;

}  // namespace

QZButton::QZButton(const ui::Rect& frame) : ui::Button(frame, ui::ButtonType::system) {}

void QZButton::awakeFromNib() {
    auto& label = *titleLabel();
    label.setLineBreakMode(ui::LineBreakMode::clipping);
    label.setTextAlignment(ui::TextAlignment::center);
    label.setNumberOfLines(kMaxTitleLines);
    label.setAdjustsFontSizeToFitWidth(true);
    setNeedsLayout();
}

void QZButton::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    setNeedsLayout();
}

void QZButton::setBackColor(const ui::Color& color) {
    backColor_ = color;
    setNeedsLayout();
}

void QZButton::setTxtColor(const ui::Color& color) {
    txtColor_ = color;
    setNeedsLayout();
}

void QZButton::setTitleText(const std::string& text) {
    titleText_ = text;
    setTitle(text, ui::ControlState::normal);
}

void QZButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    applyLook();
    fitTitleToContentWidth();
}

void QZButton::applyLook() {
    layer().setCornerRadius(cornerRadius_);
    layer().setMasksToBounds(cornerRadius_ > 0);
    setBackgroundColor(backColor_);
    // A new tint or title colour asks for another layout: only a change may, or layout never ends.
    if (tintColor() != txtColor_) setTintColor(txtColor_);
    if (titleColor(ui::ControlState::normal) != txtColor_) setTitleColor(txtColor_, ui::ControlState::normal);
}

// The base lays a title out on one line; a title allowed several lines gets the whole content
// width to wrap in, and the height of the lines it wraps to.
void QZButton::fitTitleToContentWidth() {
    auto& label = *titleLabel();
    if (label.numberOfLines() == 1 || label.isHidden()) return;
    const ui::Rect content = bounds().inset(contentEdgeInsets());
    const double height = std::min(label.sizeThatFits({content.width(), 0}).height, content.height());
    label.setFrame({content.minX(), content.midY() - height / 2, content.width(), height});
}
