/*
 * Builds the knob's face: three centred labels are made at construction and added as subviews, and
 * layoutSubviews stacks them as equal full-width strips. The styling calls write straight to the
 * view's layer, while the label calls hide, show or fill one label. Each text setter replaces
 * font, colour and text together through one shared helper.
 */
#include "ZTSlideView.h"

#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

ZTSlideView::ZTSlideView(const ui::Rect& frame)
    : ui::View(frame), topLabel_(makeLabel()), centerLabel_(makeLabel()), bottomLabel_(makeLabel()) {
    // A white face, so the knob shows on any track; its users may recolour it.
    setBackgroundColor(ui::Color::white());
    addSubview(topLabel_);
    addSubview(centerLabel_);
    addSubview(bottomLabel_);
}

// Each label shrinks its font to fit its width, with 0.5 as its minimum scale factor.
std::shared_ptr<ui::Label> ZTSlideView::makeLabel() {
    auto label = std::make_shared<ui::Label>();
    label->setTextAlignment(ui::TextAlignment::center);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

void ZTSlideView::layoutSubviews() {
    const ui::Rect bounds = this->bounds();
    // For a knob 90 high, the strips start at 0, 30 and 60, each 30 high; a height not divisible
    // by three gives fractional frames rather than a remainder.
    const double third = bounds.height() / 3;
    topLabel_->setFrame({0, 0, bounds.width(), third});
    centerLabel_->setFrame({0, third, bounds.width(), third});
    bottomLabel_->setFrame({0, 2 * third, bounds.width(), third});
}

// The radius comes from the width at the time of the call, and layoutSubviews never resets it, so
// a later resize keeps the old radius; a 60-wide knob gets 30, a circle.
void ZTSlideView::shouldBeRounded(bool rounded) { layer().setCornerRadius(rounded ? bounds().width() / 2 : 0); }

void ZTSlideView::createShadowWithOpacity(float opacity, ui::Size offset) {
    layer().setShadowOffset(offset);
    layer().setShadowOpacity(opacity);
}

void ZTSlideView::createBorderWithColor(const ui::Color& color, int width) {
    layer().setBorderColor(color);
    layer().setBorderWidth(width);
}

void ZTSlideView::setTopLabelVisible(bool visible) { topLabel_->setHidden(!visible); }
void ZTSlideView::setCenterLabelVisible(bool visible) { centerLabel_->setHidden(!visible); }
void ZTSlideView::setBottomLabelVisible(bool visible) { bottomLabel_->setHidden(!visible); }

void ZTSlideView::setTextForTopLabel(const std::string& text, const ui::Color& color, const ui::Font& font) {
    setText(*topLabel_, text, color, font);
}

void ZTSlideView::setTextForCenterLabel(const std::string& text, const ui::Color& color, const ui::Font& font) {
    setText(*centerLabel_, text, color, font);
}

void ZTSlideView::setTextForBottomLabel(const std::string& text, const ui::Color& color, const ui::Font& font) {
    setText(*bottomLabel_, text, color, font);
}

void ZTSlideView::setText(ui::Label& label, const std::string& text, const ui::Color& color, const ui::Font& font) {
    label.setFont(font);
    label.setTextColor(color);
    label.setText(text);
}
