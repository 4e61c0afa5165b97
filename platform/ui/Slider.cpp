/*
 * Keeps a value between a minimum and a maximum and maps it to a thumb position on a horizontal
 * track, and maps a finger's x back to a value. The track is inset by half a thumb at each end, so
 * the thumb's centre runs from trackLeft() to trackLeft() + trackWidth(). The range setters keep
 * minimum no greater than maximum and re-clamp the value. Finger moves set the value and send
 * value-changed at once when continuous, else once at release. draw() splits the track at the
 * thumb's centre.
 */
#include "Slider.h"

#include <algorithm>

#include "Canvas.h"
#include "Touch.h"

namespace ui {

Slider::Slider(const Rect& frame) : Control(frame) {}

// The upper bound is max(minimum, maximum) so std::clamp always gets lo <= hi; the animated flag
// is not read.
void Slider::setValue(double value, bool) { changeDrawn(value_, std::clamp(value, minimum_, std::max(minimum_, maximum_))); }

void Slider::setMinimumValue(double minimum) {
    minimum_ = minimum;
    // A minimum above the maximum drags the maximum up: from 0..1, setMinimumValue(5) gives 5..5
    // and the value becomes 5.
    maximum_ = std::max(maximum_, minimum_);
    setNeedsDisplay();
    setValue(value_);
}

void Slider::setMaximumValue(double maximum) {
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    setNeedsDisplay();
    setValue(value_);
}

double Slider::thumbSize() const { return std::min(28.0, bounds().height()); }

// For a bounds width of 200 the thumb is 28, so the track starts at 14 and is 172 wide.
double Slider::trackLeft() const { return bounds().minX() + thumbSize() / 2; }

double Slider::trackWidth() const { return std::max(0.0, bounds().width() - thumbSize()); }

double Slider::valueAt(Point point) const {
    // A slider no wider than its thumb has no track to divide by, so the value stays as it is.
    if (trackWidth() <= 0) return value_;
    // With track 14..186, a finger at x 100 gives fraction (100 - 14) / 172 = 0.5, so 0.5 in a
    // 0..1 range; points past either end clamp to 0 or 1.
    const double fraction = std::clamp((point.x - trackLeft()) / trackWidth(), 0.0, 1.0);
    return minimum_ + (maximum_ - minimum_) * fraction;
}

Rect Slider::thumbRectForValue(double value) const {
    const double span = maximum_ - minimum_;
    // An empty range (minimum equal to maximum) puts the thumb at the left end.
    const double fraction = span > 0 ? (std::clamp(value, minimum_, maximum_) - minimum_) / span : 0;
    const double thumb = thumbSize();
    return {trackLeft() + trackWidth() * fraction - thumb / 2, bounds().midY() - thumb / 2, thumb, thumb};
}

void Slider::touchesMoved(const Touch& touch) {
    Control::touchesMoved(touch);
    if (!isTracking()) return;
    setValue(valueAt(touch.locationIn(*this)));
    // Recorded so a non-continuous slider knows at release that a drag happened; a tap alone sends
    // no value-changed.
    movedByFinger_ = true;
    if (continuous_) sendActions(ControlEvent::valueChanged);
}

void Slider::touchesEnded(const Touch& touch) {
    // This check runs before Control::touchesEnded is called.
    if (isTracking() && movedByFinger_ && !continuous_) sendActions(ControlEvent::valueChanged);
    // Reset on every end, tracked or not, so the next touch starts clean.
    movedByFinger_ = false;
    Control::touchesEnded(touch);
}

void Slider::draw(Canvas& canvas) const {
    const Rect thumb = thumbRectForValue(value_);
    const double trackLeft = this->trackLeft();
    const double trackRight = trackLeft + trackWidth();
    const double x = thumb.midX();
    const double y = thumb.midY();
    // The minimum track runs from the left end to the thumb's centre, the maximum track from the
    // centre to the right end, both 4 high with radius 2.
    canvas.fill(Path::roundedRect({trackLeft, y - 2, x - trackLeft, 4}, 2), minimumTrack_);
    canvas.fill(Path::roundedRect({x, y - 2, trackRight - x, 4}, 2), maximumTrack_);
    canvas.fill(Path::ellipse(thumb), thumbTint_);
}

}  // namespace ui
