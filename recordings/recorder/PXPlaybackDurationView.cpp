/*
 * Runs the playback bar: a current-time label, a slider, and a right label that shows either the
 * whole duration or the time left. setDuration sets the slider's maximum, and setCurrentTime moves
 * the slider and the left label; both refresh the right label. Touch-down, value changes and
 * release on the slider reach the delegate as the start, the steps and the end of scrubbing, with
 * the slider's value in seconds. Tapping the right label switches between duration and time left.
 * The label text and the slider's filled track follow the view's tint.
 */
#include "recordings/recorder/PXPlaybackDurationView.h"

#include <algorithm>
#include <limits>

#include "platform/ui/text/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "recordings/recorder/RecorderLayout.h"
#include "recordings/recorder/PXTimeIntervalFormatter.h"

namespace {


// Runs a step of the view that holds the control, if it still does.
template <class Step>
auto onOwner(Step step) {
    // The owner is looked up through the control's superview at call time, so the controls hold no
    // reference back to the bar. A control moved out of the bar does nothing.
    return [step](ui::Control& sender) {
        if (auto view = std::dynamic_pointer_cast<PXPlaybackDurationView>(sender.superview())) step(*view);
    };
}

}  // namespace

PXPlaybackDurationView::PXPlaybackDurationView(const ui::Rect& frame) : ui::View(frame) { setup(); }

void PXPlaybackDurationView::setup() {
    const auto makeLabel = [] {
        auto label = std::make_shared<ui::Label>();
        label->setFont(ui::Font::boldSystem(14));
        // The labels start at the formatted zero, so they have a size before any time is set.
        label->setText(PXTimeIntervalFormatter::timeStringForTimeInterval(0));
        return label;
    };
    labelCurrentTime_ = makeLabel();
    labelRemainingTime_ = makeLabel();
    playerSlider_ = std::make_shared<ui::Slider>();
    playerSlider_->setValue(0);
    playerSlider_->addAction(ui::ControlEvent::touchDown, onOwner([](PXPlaybackDurationView& view) { view.sliderStart(); }));
    playerSlider_->addAction(ui::ControlEvent::valueChanged, onOwner([](PXPlaybackDurationView& view) { view.sliderMoved(); }));
    // A release inside, a release outside and a cancelled touch all report the end of scrubbing,
    // so the delegate hears an end however the drag finishes.
    playerSlider_->addAction(ui::ControlEvent::touchUpInside | ui::ControlEvent::touchUpOutside | ui::ControlEvent::touchCancel,
                             onOwner([](PXPlaybackDurationView& view) { view.sliderEnd(); }));
    // A label takes no touches unless this is on, and the tap recognizer on it needs them.
    labelRemainingTime_->setUserInteractionEnabled(true);
    remainingTimeTap_ = std::make_shared<ui::TapGestureRecognizer>([](ui::GestureRecognizer& recognizer) {
        if (auto label = recognizer.view()) {
            if (auto view = std::dynamic_pointer_cast<PXPlaybackDurationView>(label->superview())) {
                view->toggleRemainingTimeDisplay(recognizer);
            }
        }
    });
    labelRemainingTime_->addGestureRecognizer(remainingTimeTap_);
    addSubview(labelCurrentTime_);
    addSubview(playerSlider_);
    addSubview(labelRemainingTime_);
    applyTint();
}

void PXPlaybackDurationView::setDuration(double seconds) {
    duration_ = seconds;
    playerSlider_->setMaximumValue(static_cast<float>(seconds));
    updateRemainingTimeLabel();
}

void PXPlaybackDurationView::setCurrentTime(double seconds, bool animated) {
    currentTime_ = seconds;
    playerSlider_->setValue(static_cast<float>(seconds), animated);
    labelCurrentTime_->setText(PXTimeIntervalFormatter::timeStringForTimeInterval(seconds));
    updateRemainingTimeLabel();
}

void PXPlaybackDurationView::setShowRemainingTime(bool show) {
    showRemainingTime_ = show;
    updateRemainingTimeLabel();
}

void PXPlaybackDurationView::toggleRemainingTimeDisplay(ui::GestureRecognizer& recognizer) {
    // Only a tap that has ended toggles, so each tap switches the display once.
    if (recognizer.state() != ui::GestureState::ended) return;
    setShowRemainingTime(!showRemainingTime_);
}

void PXPlaybackDurationView::updateRemainingTimeLabel() {
    // With a 90-second duration at 30 seconds, the label shows 60 seconds in remaining mode and 90
    // seconds otherwise.
    labelRemainingTime_->setText(PXTimeIntervalFormatter::timeStringForTimeInterval(showRemainingTime_ ? duration_ - currentTime_ : duration_));
    // New text can change the label's width, and the slider's width is worked out from it.
    setNeedsLayout();
}

void PXPlaybackDurationView::sliderStart() {
    // The slider's float value is passed on as seconds, widened to a double.
    if (auto delegate = delegate_.lock()) delegate->didStartScrubbingAtTime(*this, playerSlider_->value());
}

void PXPlaybackDurationView::sliderMoved() {
    if (auto delegate = delegate_.lock()) delegate->didScrubToTime(*this, playerSlider_->value());
}

void PXPlaybackDurationView::sliderEnd() {
    if (auto delegate = delegate_.lock()) delegate->didEndScrubbingAtTime(*this, playerSlider_->value());
}

void PXPlaybackDurationView::tintColorDidChange() { applyTint(); }

void PXPlaybackDurationView::applyTint() {
    const ui::Color tint = tintColor();
    labelCurrentTime_->setTextColor(tint);
    labelRemainingTime_->setTextColor(tint);
    playerSlider_->setMinimumTrackTintColor(tint);
}

// The bar fills what its container gives it.
ui::Size PXPlaybackDurationView::intrinsicContentSize() const {
    // A quarter of the largest double is large enough to let the bar stretch in both directions.
    // It is also small enough that adding up to four such sizes stays finite.
    const double expanded = std::numeric_limits<double>::max() / 4;
    return {expanded, expanded};
}

// Labels hug their text; the slider takes the spare width, all centred on the Y axis.
void PXPlaybackDurationView::layoutSubviews() {
    const ui::Rect area = bounds();
    const ui::Size left = labelCurrentTime_->sizeThatFits({});
    const ui::Size right = labelRemainingTime_->sizeThatFits({});
    const double middle = area.size.height / 2;
    labelCurrentTime_->setFrame({kStandardSpacing, middle - left.height / 2, left.width, left.height});
    labelRemainingTime_->setFrame(
        {area.size.width - kStandardSpacing - right.width, middle - right.height / 2, right.width, right.height});
    // Suppose the spacing is 8, the bar is 320 wide and both labels are 40 wide. The slider then
    // runs from x 56 to 264 and is 208 wide.
    const double sliderLeft = kStandardSpacing + left.width + kStandardSpacing;
    const double sliderRight = area.size.width - kStandardSpacing - right.width - kStandardSpacing;
    // A bar too narrow for both labels gives the slider zero width rather than a negative one. The
    // slider spans the full height so its thumb is centred with the labels.
    playerSlider_->setFrame({sliderLeft, 0, std::max(0.0, sliderRight - sliderLeft), area.size.height});
}
