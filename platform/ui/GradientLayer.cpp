/*
 * Fills the layer's bounds with its linear gradient through the canvas.
 */
#include "GradientLayer.h"

#include "Canvas.h"

namespace ui {

void GradientLayer::drawContent(Canvas& canvas) const {
    canvas.drawLinearGradient(bounds(), colors_, locations_, startPoint_, endPoint_);
}

}  // namespace ui
