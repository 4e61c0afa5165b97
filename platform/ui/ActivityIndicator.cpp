/*
 * Draws an eight-spoke spinner whose spokes grow more opaque around the circle, and turns it with
 * a repeating layer rotation instead of redrawing. startAnimating adds that rotation and shows the
 * view. stopAnimating removes the rotation by the same key and hides the view while
 * hidesWhenStopped_ is set.
 */
#include "ActivityIndicator.h"

#include <cmath>
#include <limits>

#include "Canvas.h"
#include "Layer.h"

namespace ui {
namespace {

constexpr const char* kRotationKey = "rotation";
constexpr int kSpokes = 8;

}  // namespace

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
    // The frame comes from the style at construction, 20×20 for medium and 37×37 for large, and
    // the view starts hidden.
    Size size = sizeThatFits({});
    setFrame({0, 0, size.width, size.height});
    setHidden(true);
    setUserInteractionEnabled(false);
}

void ActivityIndicator::startAnimating() {
    animating_ = true;
    setNeedsDisplay();
    setHidden(false);
    LayerAnimation spin;
    spin.keyPath = "transform.rotation.z";
    spin.toValue = 2 * M_PI;
    spin.duration = 1;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    layer().addAnimation(spin, kRotationKey);
}

void ActivityIndicator::stopAnimating() {
    animating_ = false;
    setNeedsDisplay();
    layer().removeAnimation(kRotationKey);
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicator::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorStyle::large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicator::draw(Canvas& canvas) const {
    Rect box = bounds();
    double radius = std::min(box.width(), box.height()) / 2;
    double width = radius / 4;
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        double angle = 2 * M_PI * spoke / kSpokes;
        Point inner{box.midX() + std::cos(angle) * radius * 0.45, box.midY() + std::sin(angle) * radius * 0.45};
        Point outer{box.midX() + std::cos(angle) * (radius - width / 2), box.midY() + std::sin(angle) * (radius - width / 2)};
        // Spoke k gets alpha color_.a × (0.3 + 0.7k/8). That is 0.3 for spoke 0 and about 0.91 for
        // spoke 7, so brightness rises around the wheel.
        canvas.stroke(Path::line(inner, outer), color_.withAlpha(color_.a * (0.3 + 0.7 * spoke / kSpokes)), width,
                      LineCap::round);
    }
}

}  // namespace ui
