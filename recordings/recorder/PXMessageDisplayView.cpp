/*
 * Builds the notice's four parts in a fixed top-to-bottom order, in light grey and with centred
 * text. Each setter stores its value, hands it to its part and asks for a new layout. sizeThatFits
 * and layoutSubviews walk the same stack() with the same inner width and spacing, so the measured
 * height matches what layout places. A tap on the button reaches the delegate through
 * buttonTapped.
 */
#include "recordings/recorder/PXMessageDisplayView.h"

#include <algorithm>
#include <array>

#include "platform/ui/Button.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "recordings/recorder/RecorderLayout.h"

PXMessageDisplayView::PXMessageDisplayView(const ui::Rect& frame) : ui::View(frame) { setup(); }

void PXMessageDisplayView::setup() {
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setTintColor(ui::Color::lightGray());
    labelTitle_ = std::make_shared<ui::Label>();
    labelTitle_->setFont(ui::Font::boldSystem(20));
    labelTitle_->setTextColor(ui::Color::lightGray());
    labelTitle_->setNumberOfLines(0);
    labelTitle_->setTextAlignment(ui::TextAlignment::center);
    labelMessage_ = std::make_shared<ui::Label>();
    labelMessage_->setFont(ui::Font::system(13));
    labelMessage_->setTextColor(ui::Color::lightGray());
    labelMessage_->setNumberOfLines(0);
    labelMessage_->setTextAlignment(ui::TextAlignment::center);
    buttonAction_ = std::make_shared<ui::Button>(ui::ButtonType::system);
    buttonAction_->titleLabel()->setFont(ui::Font::boldSystem(17));
    // The button stays disabled until setButtonTitle gives it a non-empty title, so a notice
    // without a button title cannot be tapped.
    buttonAction_->setEnabled(false);
    buttonAction_->addAction(ui::ControlEvent::touchUpInside, [](ui::Control& sender) {
        // The handler captures nothing and finds its notice through the button's superview at tap
        // time. If the button no longer sits in a notice, the tap is dropped.
        if (auto view = std::dynamic_pointer_cast<PXMessageDisplayView>(sender.superview())) view->buttonTapped();
    });
    for (const auto& part : std::initializer_list<std::shared_ptr<ui::View>>{imageView_, labelTitle_, labelMessage_,
                                                                             buttonAction_}) {
        addSubview(part);
    }
}

void PXMessageDisplayView::setImage(std::shared_ptr<ui::Image> image) {
    image_ = std::move(image);
    imageView_->setImage(image_);
    setNeedsLayout();
}

void PXMessageDisplayView::setTitle(const std::string& title) {
    title_ = title;
    labelTitle_->setText(title);
    setNeedsLayout();
}

void PXMessageDisplayView::setMessage(const std::string& message) {
    message_ = message;
    labelMessage_->setText(message);
    setNeedsLayout();
}

void PXMessageDisplayView::setButtonTitle(const std::string& title) {
    buttonTitle_ = title;
    buttonAction_->setTitle(title, ui::ControlState::normal);
    buttonAction_->setEnabled(!title.empty());
    setNeedsLayout();
}

void PXMessageDisplayView::buttonTapped() {
    if (auto delegate = delegate_.lock()) delegate->messageDisplayViewDidTapOnButton(*this);
}

ui::Size PXMessageDisplayView::sizeThatFits(ui::Size size) const {
    // This is the width left inside the side margins, kept at zero or more for narrow offers.
    const double width = std::max(0.0, size.width - 2 * kStandardMargin);
    // The height is the margins top and bottom plus one spacing after each part, minus the spacing
    // after the last one. If the margin were 20 and the spacing 8, parts 40, 24, 32 and 44 high
    // would give 40 - 8 + 140 + 32 = 204.
    double height = 2 * kStandardMargin - kStandardSpacing;
    for (const auto& part : stack()) height += part->sizeThatFits({width, 0}).height + kStandardSpacing;
    return {size.width, height};
}

void PXMessageDisplayView::layoutSubviews() {
    const ui::Rect area = bounds();
    const double width = std::max(0.0, area.size.width - 2 * kStandardMargin);
    double top = kStandardMargin;
    for (const auto& part : stack()) {
        const ui::Size fitted = part->sizeThatFits({width, 0});
        // The labels take the whole inner width, so their text wraps at the width it was measured
        // with. The image and the button are no wider than they fit.
        const bool fullWidth = part == labelTitle_ || part == labelMessage_;
        const double partWidth = fullWidth ? width : std::min(width, fitted.width);
        // Each part is centred across the view. An 80-wide image in a 320-wide notice goes at x
        // 120.
        part->setFrame({(area.size.width - partWidth) / 2, top, partWidth, fitted.height});
        top += fitted.height + kStandardSpacing;
    }
}

std::array<std::shared_ptr<ui::View>, 4> PXMessageDisplayView::stack() const {
    return {imageView_, labelTitle_, labelMessage_, buttonAction_};
}
