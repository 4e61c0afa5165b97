/*
 * Builds and lays out one table row. The constructor stacks the image, text and detail views in a
 * content view. layoutSubviews first moves that content aside for the delete control and the
 * accessory, then places the labels according to the cell style. The delete control and the swipe
 * actions view are added only while shown, and each layout brings them to the front. A swipe moves
 * the origin of the cell's bounds rather than its frame, so the content slides left while the
 * actions, framed just past the right edge, come into sight.
 */
#include "TableViewCell.h"

#include <algorithm>

#include "Button.h"
#include "Canvas.h"
#include "Image.h"
#include "ImageView.h"
#include "Label.h"
#include "Layer.h"
#include "SwipeActionsView.h"

namespace ui {
namespace {

constexpr double kMargin = 16;
constexpr double kAccessoryWidth = 34;
constexpr double kDeleteControlWidth = 44;
constexpr double kDeleteDiscSide = 22;

// A red disc with a white bar, centred in a 44-point square that takes the finger.
std::shared_ptr<Button> makeDeleteControl() {
    auto control = std::make_shared<Button>(Rect{0, 0, kDeleteControlWidth, kDeleteControlWidth});
    // (44 - 22) / 2 = 11, so the disc sits 11 points in from each edge of the square.
    const double inset = (kDeleteControlWidth - kDeleteDiscSide) / 2;
    auto disc = std::make_shared<View>(Rect{inset, inset, kDeleteDiscSide, kDeleteDiscSide});
    disc->setBackgroundColor(Color::rgb255(255, 59, 48));
    disc->layer().setCornerRadius(kDeleteDiscSide / 2);
    // Disc and bar take no touches, so a tap anywhere in the square reaches the button.
    disc->setUserInteractionEnabled(false);
    // The bar runs from x 5 to 17 and from y 10 to 12 of the 22-point disc: 12 wide, 2 high,
    // centred.
    auto bar = std::make_shared<View>(Rect{5, kDeleteDiscSide / 2 - 1, kDeleteDiscSide - 10, 2});
    bar->setBackgroundColor(Color::white());
    bar->setUserInteractionEnabled(false);
    disc->addSubview(bar);
    control->addSubview(disc);
    return control;
}

}  // namespace

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()),
      textLabel_(std::make_shared<Label>()), detailTextLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    setBackgroundColor(Color::white());
    // The subtitle style sets a 12-point detail under the title; the other styles use 17.
    detailTextLabel_->setFont(Font::system(style == CellStyle::subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(Color::gray());
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    contentView_->addSubview(detailTextLabel_);
    addSubview(contentView_);
}

void TableViewCell::setAccessoryType(CellAccessory accessory) {
    accessory_ = accessory;
    setNeedsLayout();
}

void TableViewCell::showDeleteControl(std::function<void()> tapped) {
    // Built once and kept while shown; hideDeleteControl drops it, so the next show builds a fresh
    // one.
    if (!deleteControl_) deleteControl_ = makeDeleteControl();
    // Earlier actions are removed first, so a reused cell's control runs only the latest callback
    // and not also one meant for a row it showed before.
    deleteControl_->removeActions(ControlEvent::touchUpInside);
    deleteControl_->addAction(ControlEvent::touchUpInside, std::move(tapped));
    addSubview(deleteControl_);
    setNeedsLayout();
}

void TableViewCell::hideDeleteControl() {
    if (!deleteControl_) return;
    deleteControl_->removeFromSuperview();
    deleteControl_.reset();
    setNeedsLayout();
}

void TableViewCell::setSwipeActions(std::shared_ptr<SwipeActionsView> actions) {
    // The old actions view leaves before the new one is added, and the offset returns to 0 so the
    // row rests closed.
    if (swipeActions_) swipeActions_->removeFromSuperview();
    swipeActions_ = std::move(actions);
    if (swipeActions_) addSubview(swipeActions_);
    setSwipeOffset(0);
}

// The row slides left by moving the origin of its bounds; the actions stand just past its right
// edge, so that exactly the revealed part of them comes into sight.
void TableViewCell::setSwipeOffset(double revealed) {
    // Clamped to the cell's width, and forced to 0 with no actions view; for a 320-wide cell, 400
    // gives 320 and -20 gives 0.
    const double width = swipeActions_ ? std::clamp(revealed, 0.0, bounds().width()) : 0;
    Rect box = bounds();
    box.origin.x = width;
    setBounds(box);
    if (!swipeActions_) return;
    // With an origin of 80, the visible range is x 80 to 400 of a 320-wide cell, so an 80-wide
    // view framed at x 320 shows in full at the right edge.
    swipeActions_->setFrame({box.width(), 0, width, box.height()});
    swipeActions_->layoutIfNeeded();
}

// Removing the actions view also resets the offset to 0 through setSwipeActions.
void TableViewCell::closeSwipeActions() { setSwipeActions(nullptr); }

void TableViewCell::layoutSubviews() {
    Rect box = bounds();
    double accessoryWidth = accessory_ == CellAccessory::none ? 0 : kAccessoryWidth;
    // The 44-point indent applies only while the control is shown and indenting is on.
    double indent = deleteControl_ && indentsWhileEditing_ ? kDeleteControlWidth : 0;
    if (deleteControl_) {
        deleteControl_->setFrame({0, (box.height() - kDeleteControlWidth) / 2, kDeleteControlWidth, kDeleteControlWidth});
        bringSubviewToFront(deleteControl_);
    }
    // Brought forward after the delete control so the actions cover it.
    if (swipeActions_) bringSubviewToFront(swipeActions_);
    // Width 320 with an accessory and the delete control gives a content frame from x 44 with
    // width 320 - 34 - 44 = 242.
    contentView_->setFrame({indent, 0, box.width() - accessoryWidth - indent, box.height()});
    Rect content = contentView_->bounds();
    double x = kMargin;
    // The image keeps its natural size, centred vertically; the text starts one margin past it.
    if (auto image = imageView_->image()) {
        Size size = image->size();
        imageView_->setFrame({x, (content.height() - size.height) / 2, size.width, size.height});
        x += size.width + kMargin;
    }
    // Held at 0 when the image and margins fill the content.
    double width = std::max(0.0, content.width() - x - kMargin);
    Size text = textLabel_->sizeThatFits({width, content.height()});
    Size detail = detailTextLabel_->sizeThatFits({width, content.height()});
    switch (style_) {
    case CellStyle::subtitle: {
        // Centres title and detail as one block: height 44, title 20 and detail 14 give a top of
        // 5.
        double top = (content.height() - text.height - detail.height) / 2;
        textLabel_->setFrame({x, top, width, text.height});
        detailTextLabel_->setFrame({x, top + text.height, width, detail.height});
        break;
    }
    case CellStyle::value1:
        textLabel_->setFrame({x, 0, width, content.height()});
        // The detail is right-aligned at its fitted width, 16 points in from the content's right
        // edge.
        detailTextLabel_->setFrame({content.width() - kMargin - detail.width, 0, detail.width, content.height()});
        break;
    case CellStyle::standard:
        textLabel_->setFrame({x, 0, width, content.height()});
        // The standard style gives the detail label an empty frame.
        detailTextLabel_->setFrame({});
        break;
    }
}

void TableViewCell::draw(Canvas& canvas) const {
    Rect box = bounds();
    // The pale fill shows only while selected, and not for the none selection style.
    if (selected_ && selectionStyle_ != CellSelectionStyle::none) canvas.fillRect(box, Color::white(0.85));
    // Glyphs are centred in the 34-point accessory strip, 17 points in from the right edge.
    double x = box.width() - kAccessoryWidth / 2;
    double y = box.midY();
    switch (accessory_) {
    case CellAccessory::disclosureIndicator:
        canvas.stroke(Path().moveTo({x - 3, y - 6}).lineTo({x + 3, y}).lineTo({x - 3, y + 6}), Color::lightGray(), 2,
                      LineCap::round, LineJoin::round);
        break;
    case CellAccessory::checkmark:
        canvas.stroke(Path().moveTo({x - 6, y}).lineTo({x - 2, y + 5}).lineTo({x + 6, y - 6}), tintColor(), 2,
                      LineCap::round, LineJoin::round);
        break;
    case CellAccessory::none: break;
    }
}

}  // namespace ui
