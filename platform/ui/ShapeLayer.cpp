#include "ShapeLayer.h"

#include "Canvas.h"

namespace ui {

void ShapeLayer::drawContent(Canvas& canvas) const {
    canvas.fill(path_, fillColor_);
    canvas.stroke(path_, strokeColor_, lineWidth_, lineCap_, lineJoin_);
}

void ShapeLayer::setPath(Path path) {
    setNeedsDisplay();
    path_ = std::move(path);
    setNeedsDisplay();
}

// The stroke straddles the path: half its width (and a miter's point) lies outside.
Rect ShapeLayer::contentExtent() const {
    const double outside = strokeColor_.isClear() ? 0 : lineWidth_ * 2;
    return unionOf(bounds(), path_.bounds().insetBy(-outside, -outside));
}

}  // namespace ui
