/*
 * Scrolling moves the bounds origin; clamping keeps it within the content minus the visible size.
 */
#include "ScrollView.h"

#include <algorithm>

namespace ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::setContentOffset(Point offset) {
    setBounds({offset, bounds().size});
    contentOffsetDidChange();
}

Point ScrollView::clampedOffset(Point offset) const {
    Size size = bounds().size;
    double maxX = std::max(0.0, contentSize_.width - size.width);
    double maxY = std::max(0.0, contentSize_.height - size.height);
    // Content 1000 high in 800-high bounds allows y up to 200, so 250 becomes 200; content smaller
    // than the bounds pins 0.
    return {std::clamp(offset.x, 0.0, maxX), std::clamp(offset.y, 0.0, maxY)};
}

}  // namespace ui
