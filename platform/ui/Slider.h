#pragma once
// A value picked along a track between a minimum and a maximum. setValue() changes it from code
// and sends nothing. A person's finger drags the value along the track: touch-down, value-changed
// at each move when continuous (else once at release) and touch-up-inside or -outside; nothing
// while disabled. A tap without a move leaves the value as it is.
#include "Control.h"

namespace ui {

class Slider : public Control {
public:
    explicit Slider(const Rect& frame = {});

    double value() const { return value_; }
    // Clamped to the range.
    void setValue(double value, bool animated = false);
    void setMinimumValue(double minimum);
    double maximumValue() const { return maximum_; }
    void setMaximumValue(double maximum);
    void setContinuous(bool continuous) { continuous_ = continuous; }
    Color minimumTrackTintColor() const { return minimumTrack_; }
    void setMinimumTrackTintColor(const Color& color) { changeDrawn(minimumTrack_, color); }

    // Where the thumb is drawn when the slider holds `value` (its own coordinates): where a
    // finger puts it to choose that value.
    Rect thumbRectForValue(double value) const;

    void draw(Canvas& canvas) const override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;

private:
    // The value under a point of the slider's own coordinates.
    double valueAt(Point point) const;
    // The thumb's size and the track's left end and width.
    double thumbSize() const;
    double trackLeft() const;
    double trackWidth() const;

    double value_ = 0;
    double minimum_ = 0;
    double maximum_ = 1;
    bool continuous_ = true;
    bool movedByFinger_ = false;
    Color minimumTrack_ = Color::systemBlue();
    Color maximumTrack_ = Color::white(0.47, 0.2);
    Color thumbTint_ = Color::white();
};

}  // namespace ui
