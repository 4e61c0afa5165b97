/*
 * Builds and lays out the crop handles. The base constructor creates the red line, the red tab and
 * a bold red 12-point time label that may shrink to half that size to fit. The begin and end
 * subclasses only set the label's alignment and place the three parts in layoutSubviews.
 * setCropTime keeps the time and writes it as text through the shared formatter.
 */
#include "recordings/recorder/PXCropSelectionView.h"

#include "platform/ui/text/Font.h"
#include "platform/ui/Label.h"
#include "recordings/recorder/PXTimeIntervalFormatter.h"

namespace {

constexpr double kLabelFontSize = 12;
constexpr double kSmallestFontScale = 0.5;

std::shared_ptr<ui::View> redBar(const ui::Rect& frame) {
    auto bar = std::make_shared<ui::View>(frame);
    bar->setBackgroundColor(ui::Color::red());
    // With interaction off, touches on the line or tab are not taken by the bar.
    bar->setUserInteractionEnabled(false);
    return bar;
}

}  // namespace

PXCropSelectionView::PXCropSelectionView(const ui::Rect& frame) : ui::View(frame) {
    const double width = frame.size.width;
    const double height = frame.size.height;
    // These are starting frames only. layoutSubviews sets the real positions and keeps the line's
    // kLineWidth, which it reads back as the tab's thickness.
    lineView_ = redBar({0, 0, kLineWidth, height});
    smallLineView_ = redBar({0, 0, width / 2, kLineWidth});
    timeLabel_ = std::make_shared<ui::Label>(ui::Rect{0, height - kLabelHeight, width, kLabelHeight});
    timeLabel_->setTextColor(ui::Color::red());
    timeLabel_->setFont(ui::Font::boldSystem(kLabelFontSize));
    timeLabel_->setTextAlignment(ui::TextAlignment::center);
    timeLabel_->setAdjustsFontSizeToFitWidth(true);
    timeLabel_->setMinimumScaleFactor(kSmallestFontScale);
    addSubview(lineView_);
    addSubview(smallLineView_);
    addSubview(timeLabel_);
    // Clipping must stay off. The begin handle's tab starts at the middle plus half a line and is
    // half the width long, so it reaches one point past the right edge.
    setClipsToBounds(false);
}

void PXCropSelectionView::setCropTime(double seconds) {
    cropTime_ = seconds;
    timeLabel_->setText(PXTimeIntervalFormatter::timeStringForTimeInterval(seconds));
}

PXCropSelectionBeginView::PXCropSelectionBeginView(const ui::Rect& frame) : PXCropSelectionView(frame) {
    timeLabel()->setTextAlignment(ui::TextAlignment::right);
}

void PXCropSelectionBeginView::layoutSubviews() {
    const ui::Size size = bounds().size;
    const double line = lineView()->frame().size.width;
    // For a 60 by 200 handle, the line starts at x 30 and y 20 and runs 160 points. That leaves a
    // label-high band above and below it.
    lineView()->setFrame({size.width / 2, kLabelHeight, line, size.height - 2 * kLabelHeight});
    const ui::Rect lineFrame = lineView()->frame();
    // The tab lies on the line's bottom rows and starts at the line's centre. For a 60 by 200
    // handle it sits at x 31 and y 20 + 160 - 2 = 178, and runs right.
    smallLineView()->setFrame({lineFrame.origin.x + line / 2, lineFrame.origin.y + lineFrame.size.height - line,
                               size.width / 2, line});
    timeLabel()->setFrame({0, 0, size.width, kLabelHeight});
}

PXCropSelectionEndView::PXCropSelectionEndView(const ui::Rect& frame) : PXCropSelectionView(frame) {
    timeLabel()->setTextAlignment(ui::TextAlignment::left);
}

void PXCropSelectionEndView::layoutSubviews() {
    const ui::Size size = bounds().size;
    const double line = lineView()->frame().size.width;
    lineView()->setFrame({size.width / 2, kLabelHeight, line, size.height - 2 * kLabelHeight});
    // The end tab lies on the line's top row and runs from the left edge to the line, pointing
    // back into the selection.
    smallLineView()->setFrame({0, kLabelHeight, size.width / 2, line});
    timeLabel()->setFrame({0, size.height - kLabelHeight, size.width, kLabelHeight});
}
