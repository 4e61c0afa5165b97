#include "Slider.h"

#include <algorithm>

#include "Canvas.h"

namespace ui {

Slider::Slider(const Rect& frame) : Control(frame) {}

void Slider::setValue(double value, bool) { value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_)); }

void Slider::setMinimumValue(double minimum) {
    minimum_ = minimum;
    maximum_ = std::max(maximum_, minimum_);
    setValue(value_);
}

void Slider::setMaximumValue(double maximum) {
    maximum_ = maximum;
    minimum_ = std::min(minimum_, maximum_);
    setValue(value_);
}

bool Slider::slide(const std::vector<double>& values) {
    if (!isEnabled() || values.empty()) return false;
    auto keep = shared_from_this();
    sendActions(ControlEvent::touchDown);
    for (double step : values) {
        setValue(step);
        if (continuous_) sendActions(ControlEvent::valueChanged);
    }
    if (!continuous_) sendActions(ControlEvent::valueChanged);
    sendActions(ControlEvent::touchUpInside);
    return true;
}

void Slider::draw(Canvas& canvas) const {
    Rect box = bounds();
    double span = maximum_ - minimum_;
    double fraction = span > 0 ? (value_ - minimum_) / span : 0;
    double thumb = std::min(28.0, box.height());
    double trackLeft = box.minX() + thumb / 2;
    double trackWidth = std::max(0.0, box.width() - thumb);
    double x = trackLeft + trackWidth * fraction;
    double y = box.midY();
    canvas.fill(Path::roundedRect({trackLeft, y - 2, x - trackLeft, 4}, 2), minimumTrack_);
    canvas.fill(Path::roundedRect({x, y - 2, trackLeft + trackWidth - x, 4}, 2), maximumTrack_);
    canvas.fill(Path::ellipse({x - thumb / 2, y - thumb / 2, thumb, thumb}), thumbTint_);
}

}  // namespace ui
