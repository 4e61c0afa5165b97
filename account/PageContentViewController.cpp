/*
 * Builds one onboarding page in code on a 390 × 744 design frame, fills it from the strings the
 * pager set, and swaps an overflowing text for a scroller. The setters must run before the view
 * loads, since viewDidLoad reads them once and later changes are not shown. After every layout
 * pass the text label is measured, and at most once a read-only TextView with the label's frame,
 * mask, font and colour takes its place.
 */
#include "account/PageContentViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

void PageContentViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 744});
    const unsigned width = ui::Autoresizing::flexibleWidth;
    backgroundImageView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 390, 480});
    backgroundImageView_->setAutoresizingMask(width);
    backgroundImageView_->setContentMode(ui::ContentMode::scaleAspectFit);
    titleLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 500, 350, 34});
    titleLabel_->setAutoresizingMask(width);
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::center);
    textLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 544, 350, 150});
    textLabel_->setAutoresizingMask(width);
    textLabel_->setNumberOfLines(0);
    root->addSubview(backgroundImageView_);
    root->addSubview(titleLabel_);
    root->addSubview(textLabel_);
    setView(root);
}

void PageContentViewController::viewDidLoad() {
    backgroundImageView_->setImage(ui::Image::named(imageFile_));
    titleLabel_->setText(titleText_);
    ui::AttributedString text(textString_, std::nullopt, ui::Color::white());
    text.paragraph().lineSpacing = 4;
    text.paragraph().alignment = ui::TextAlignment::center;
    textLabel_->setAttributedText(text);
}

void PageContentViewController::viewDidLayoutSubviews() { makeTextScrollableWhenTooTall(); }

void PageContentViewController::makeTextScrollableWhenTooTall() {
    // Nothing to do once the scroller exists, before the label is made, or for an empty text.
    if (scrollableTextView_ || !textLabel_ || textString_.empty()) return;
    const ui::Rect frame = textLabel_->frame();
    // A zero frame means layout has not yet sized the label, so a measurement would mislead.
    if (frame.size.width <= 0 || frame.size.height <= 0) return;
    const double needed = textLabel_->sizeThatFits({frame.size.width, 1e9}).height;
    // The one-point margin absorbs rounding: a 150-high label keeps a text needing 150.6 but gives
    // way to one needing 151.2.
    if (needed <= frame.size.height + 1) return;
    auto scrollable = std::make_shared<ui::TextView>(frame);
    scrollable->setAutoresizingMask(textLabel_->autoresizingMask());
    scrollable->setEditable(false);
    scrollable->setBackgroundColor(ui::Color::clear());
    scrollable->setTextContainerInset({0, 0, 0, 0});
    scrollable->setText(textString_);
    scrollable->setFont(textLabel_->font());
    scrollable->setTextColor(ui::Color::white());
    scrollable->setTextAlignment(ui::TextAlignment::center);
    if (auto container = textLabel_->superview()) container->addSubview(scrollable);
    textLabel_->setHidden(true);
    // Keeping the scroller makes the first guard stop every later layout pass from building
    // another.
    scrollableTextView_ = scrollable;
}
