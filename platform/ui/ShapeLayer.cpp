#include "ShapeLayer.h"

#include "Canvas.h"

namespace ui {

void ShapeLayer::drawContent(Canvas& canvas) const {
    canvas.fill(path_, fillColor_);
    canvas.stroke(path_, strokeColor_, lineWidth_, lineCap_, lineJoin_);
}

}  // namespace ui
