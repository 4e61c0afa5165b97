/*
 * Builds one row of the camera list in one of two shapes chosen by the reuse identifier, and
 * defines a text field whose end views appear by mode. The camera row puts a placeholder, a cover
 * and two shading strips beneath its content, with name, code and charge labels above them. The ad
 * row holds only a banner. The name field keeps a left and a right slot. Any change of slot or
 * mode runs showSideViews, which attaches or detaches each view, and layoutSubviews centres each
 * attached view vertically at its end.
 */
#include "account/MainCell.h"

#include <algorithm>

#include "account/AdController.h"
#include "core/Fonts.h"
#include "core/Palette.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

// Design width; the card and charge-label frames derive from it, and the autoresizing masks
// stretch the card views to the real width.
constexpr double kCellWidth = 390;
constexpr double kInset = 16;
constexpr double kShadeHeight = 70;

}  // namespace

// ---- name field ----

void MainCellNameField::setLeftView(std::shared_ptr<ui::View> view) { replaceSideView(leftView_, std::move(view)); }
void MainCellNameField::setRightView(std::shared_ptr<ui::View> view) { replaceSideView(rightView_, std::move(view)); }

void MainCellNameField::setLeftViewMode(ViewMode mode) {
    leftViewMode_ = mode;
    showSideViews();
}

void MainCellNameField::setRightViewMode(ViewMode mode) {
    rightViewMode_ = mode;
    showSideViews();
}

void MainCellNameField::replaceSideView(std::shared_ptr<ui::View>& slot, std::shared_ptr<ui::View> view) {
    // Setting the same view again does nothing. Otherwise the old view is detached before the slot
    // changes, so it does not stay on screen.
    if (slot == view) return;
    if (slot) slot->removeFromSuperview();
    slot = std::move(view);
    showSideViews();
}

void MainCellNameField::showSideViews() {
    const std::pair<const std::shared_ptr<ui::View>*, ViewMode> sides[] = {{&leftView_, leftViewMode_},
                                                                           {&rightView_, rightViewMode_}};
    for (const auto& [view, mode] : sides) {
        // An empty slot is skipped, but its mode is kept and applies once a view is set.
        if (!*view) continue;
        // The superview check keeps a view that is already attached from being added again.
        if (mode == ViewMode::always && (*view)->superview().get() != this) addSubview(*view);
        if (mode == ViewMode::never) (*view)->removeFromSuperview();
    }
    setNeedsLayout();
}

void MainCellNameField::layoutSubviews() {
    const auto bounds = this->bounds();
    if (leftView_ && leftView_->superview().get() == this) {
        auto frame = leftView_->frame();
        // In a 28-point-high field, a 20-point-high view lands at y=4.
        frame.origin = {0, (bounds.height() - frame.height()) / 2};
        leftView_->setFrame(frame);
    }
    if (rightView_ && rightView_->superview().get() == this) {
        auto frame = rightView_->frame();
        // In a 200-point-wide field, a 24-point-wide view lands at x=176.
        frame.origin = {bounds.width() - frame.width(), (bounds.height() - frame.height()) / 2};
        rightView_->setFrame(frame);
    }
}

// ---- cell ----

MainCell::MainCell(const std::string& reuseIdentifier) : ui::TableViewCell(ui::CellStyle::standard, reuseIdentifier) {
    // Sized before the rows are built, so the child frames come from 390×220.
    setFrame({0, 0, kCellWidth, kHeight});
    setSelectionStyle(ui::CellSelectionStyle::none);
    // The card stays where it is; the delete control of editing mode lies in its left margin.
    setShouldIndentWhileEditing(false);
    // The cards lie on the list's dark surface, where their white names read.
    setBackgroundColor(ui::Color::clear());
    // Any identifier other than the ad one builds a camera row.
    if (reuseIdentifier == kAdReuseIdentifier) {
        buildAdRow();
    } else {
        buildCameraRow();
    }
}

void MainCell::buildCameraRow() {
    // The card is 16,8 with size 358×204, an inset of 16 at the sides and 8 at the top and bottom.
    const ui::Rect card{kInset, 8, kCellWidth - 2 * kInset, kHeight - 16};
    const unsigned stretch = ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight;

    // Until a cover comes: the card in a shade of its own with a picture mark in the middle.
    placeholderImage_ = std::make_shared<ui::ImageView>(card, ui::Image::named("placeholder"));
    placeholderImage_->setContentMode(ui::ContentMode::center);
    placeholderImage_->setBackgroundColor(Palette::kPlaceholderSurface);
    placeholderImage_->setClipsToBounds(true);
    placeholderImage_->layer().setCornerRadius(Palette::kCardCornerRadius);
    placeholderImage_->setAutoresizingMask(stretch);
    translationCover_ = std::make_shared<ui::ImageView>(card);
    translationCover_->setContentMode(ui::ContentMode::scaleAspectFill);
    translationCover_->setClipsToBounds(true);
    translationCover_->layer().setCornerRadius(20);
    translationCover_->setAutoresizingMask(stretch);
    // The 70-point strips sit at the card's top (y=8) and bottom (y=212−70=142).
    gradView1_ = std::make_shared<ui::View>(ui::Rect{card.x(), card.y(), card.width(), kShadeHeight});
    gradView1_->setBackgroundColor(ui::Color::black(0.35));
    gradView2_ = std::make_shared<ui::View>(
        ui::Rect{card.x(), card.maxY() - kShadeHeight, card.width(), kShadeHeight});
    gradView2_->setBackgroundColor(ui::Color::black(0.35));

    titleLabel_ = std::make_shared<MainCellNameField>(ui::Rect{25, 18, 200, 28});
    titleLabel_->setFont(qz_bold_font(18));
    titleLabel_->setTextColor(ui::Color::white());
    codeLabel_ = std::make_shared<ui::Label>(ui::Rect{25, 46, 200, 18});
    codeLabel_->setFont(qz_semibold_font(12));
    codeLabel_->setTextColor(ui::Color::white(1, 0.8));
    // The label sits at x=300, y=180 and stays hidden until the list shows it.
    chargeLabel_ = std::make_shared<ui::Label>(ui::Rect{kCellWidth - 90, kHeight - 40, 60, 16});
    chargeLabel_->setHidden(true);

    // The card's pictures lie under the content view, so the buttons placed in it stay in sight.
    size_t below = 0;
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{placeholderImage_, translationCover_, gradView1_, gradView2_}) {
        // Increasing indexes keep the four views at the bottom in this order: placeholder lowest,
        // then cover, then the two strips.
        insertSubview(view, below++);
    }
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{titleLabel_, codeLabel_, chargeLabel_}) {
        addSubview(view);
    }
}

void MainCell::buildAdRow() {
    bannerView_ = std::make_shared<AdBannerView>(ui::Rect{kInset, 8, kCellWidth - 2 * kInset, kHeight - 16});
    bannerView_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    addSubview(bannerView_);
}

void MainCell::removeSubviewsWithTag(int tag) {
    // Iterates over a copy, since removing a child changes the live subview list.
    auto children = subviews();
    for (const auto& child : children) {
        if (child->tag() == tag) child->removeFromSuperview();
    }
}

void MainCell::showPlaceholderMark(bool shown) {
    // Does nothing in an ad row, where there is no placeholder. Clearing the image leaves the
    // card's shade and rounded corners in place.
    if (placeholderImage_) placeholderImage_->setImage(shown ? ui::Image::named("placeholder") : nullptr);
}
