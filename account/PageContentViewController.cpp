#include "account/PageContentViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

void PageContentViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 744});
    const unsigned width = ui::Autoresizing::flexibleWidth;
    backgroundImageView = std::make_shared<ui::ImageView>(ui::Rect{0, 0, 390, 480});
    backgroundImageView->setAutoresizingMask(width);
    backgroundImageView->setContentMode(ui::ContentMode::scaleAspectFit);
    titleLabel = std::make_shared<ui::Label>(ui::Rect{20, 500, 350, 34});
    titleLabel->setAutoresizingMask(width);
    titleLabel->setTextColor(ui::Color::white());
    titleLabel->setTextAlignment(ui::TextAlignment::center);
    textLabel = std::make_shared<ui::Label>(ui::Rect{20, 544, 350, 150});
    textLabel->setAutoresizingMask(width);
    textLabel->setNumberOfLines(0);
    root->addSubview(backgroundImageView);
    root->addSubview(titleLabel);
    root->addSubview(textLabel);
    setView(root);
}

void PageContentViewController::viewDidLoad() {
    backgroundImageView->setImage(ui::Image::named(imageFile));
    titleLabel->setText(titleText);
    ui::AttributedString text(textString, std::nullopt, ui::Color::white());
    text.paragraph().lineSpacing = 4;
    text.paragraph().alignment = ui::TextAlignment::center;
    textLabel->setAttributedText(text);
}

void PageContentViewController::viewDidLayoutSubviews() { makeTextScrollableWhenTooTall(); }

void PageContentViewController::makeTextScrollableWhenTooTall() {
    if (scrollableTextView || !textLabel || textString.empty()) return;
    const ui::Rect frame = textLabel->frame();
    if (frame.size.width <= 0 || frame.size.height <= 0) return;
    const double needed = textLabel->sizeThatFits({frame.size.width, 1e9}).height;
    if (needed <= frame.size.height + 1) return;
    auto scrollable = std::make_shared<ui::TextView>(frame);
    scrollable->setAutoresizingMask(textLabel->autoresizingMask());
    scrollable->setEditable(false);
    scrollable->setBackgroundColor(ui::Color::clear());
    scrollable->setTextContainerInset({0, 0, 0, 0});
    scrollable->setText(textString);
    scrollable->setFont(textLabel->font());
    scrollable->setTextColor(ui::Color::white());
    scrollable->setTextAlignment(ui::TextAlignment::center);
    if (auto container = textLabel->superview()) container->addSubview(scrollable);
    textLabel->setHidden(true);
    scrollableTextView = scrollable;
}
