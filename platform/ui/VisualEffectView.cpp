#include "VisualEffectView.h"

#include "Canvas.h"

namespace ui {

VisualEffectView::VisualEffectView(std::optional<BlurStyle> effect, const Rect& frame)
    : View(frame), effect_(effect), contentView_(std::make_shared<View>(Rect{{0, 0}, frame.size})) {
    contentView_->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    addSubview(contentView_);
}

void VisualEffectView::draw(Canvas& canvas) const {
    if (!effect_) return;
    // The dark style darkens even a white backdrop enough for white text to read on it.
    const Color tint = *effect_ == BlurStyle::dark ? Color::white(0.11, 0.8) : Color::white(0.97, 0.75);
    canvas.fillRect(bounds(), tint);
}

}  // namespace ui
