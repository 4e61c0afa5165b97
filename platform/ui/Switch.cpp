#include "Switch.h"

#include "Canvas.h"

namespace ui {

Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, kSize}) {}

bool Switch::toggle() {
    if (!isEnabled()) return false;
    on_ = !on_;
    setNeedsDisplay();
    sendActions(ControlEvent::valueChanged);
    return true;
}

void Switch::draw(Canvas& canvas) const {
    Rect box = bounds();
    double radius = box.height() / 2;
    canvas.fill(Path::roundedRect(box, radius), on_ ? onTint_ : Color::white(0.47, 0.16));
    double thumb = box.height() - 4;
    double x = on_ ? box.maxX() - thumb - 2 : box.minX() + 2;
    canvas.fill(Path::ellipse({x, box.minY() + 2, thumb, thumb}), thumbTint_);
}

}  // namespace ui
