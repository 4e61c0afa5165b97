/*
 * Segments share the control's width equally. A lifted touch is mapped to a segment by its x
 * position and, if it was a tap on an allowed segment, becomes the selection and sends
 * value-changed. draw paints the plate, the selected tint and each title.
 */
#include "SegmentedControl.h"

#include <algorithm>

#include "Canvas.h"
#include "Touch.h"
#include "platform/ui/text/TextLayout.h"

namespace ui {

SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) {
    for (const auto& title : titles) segments_.push_back({title});
}

void SegmentedControl::setTitle(const std::string& title, size_t index) {
    if (index >= segments_.size()) return;
    segments_[index].title = title;
    setNeedsDisplay();
}

bool SegmentedControl::isSegmentEnabled(size_t index) const {
    return index < segments_.size() && segments_[index].enabled;
}

void SegmentedControl::setSegmentEnabled(bool enabled, size_t index) {
    if (index >= segments_.size()) return;
    segments_[index].enabled = enabled;
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
    // Any index outside the segments, such as 5 of three, selects none; nothing is sent.
    changeDrawn(selected_, index >= 0 && index < static_cast<int>(segments_.size()) ? index : kNoSegment);
}

Rect SegmentedControl::segmentRect(size_t index) const {
    const Rect box = bounds();
    // Bounds 300 wide with three segments give 100 each; segment 2 starts at minX plus 200.
    const double width = box.width() / static_cast<double>(segments_.size());
    return {box.minX() + width * static_cast<double>(index), box.minY(), width, box.height()};
}

int SegmentedControl::segmentAt(Point point) const {
    if (!hitArea().contains(point)) return kNoSegment;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Rect cell = segmentRect(i);
        // Cells are half-open in x, so x 100 falls in segment 1, not 0; y is only checked through
        // the hit area.
        if (point.x >= cell.minX() && point.x < cell.maxX()) return static_cast<int>(i);
    }
    return kNoSegment;
}

void SegmentedControl::touchesEnded(const Touch& touch) {
    // Both are read before the base class handles the lift, so they describe the touch as it
    // ended.
    const bool tapped = isTracking();
    const int index = segmentAt(touch.locationIn(*this));
    Control::touchesEnded(touch);
    if (!tapped || index == kNoSegment || !isSegmentEnabled(static_cast<size_t>(index)) || index == selected_) return;
    selected_ = index;
    setNeedsDisplay();
    sendActions(ControlEvent::valueChanged);
}

void SegmentedControl::draw(Canvas& canvas) const {
    Rect box = bounds();
    canvas.fill(Path::roundedRect(box, 8), Color::white(0.46, 0.24));
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Rect cell = segmentRect(i);
        if (static_cast<int>(i) == selected_) canvas.fill(Path::roundedRect(cell.insetBy(2, 2), 7), selectedTint_);
        AttributedString title(segments_[i].title);
        title.paragraph().alignment = TextAlignment::center;
        Color color = segments_[i].enabled ? Color::black() : Color::gray();
        auto layout = TextLayout::make(title, font_, color, cell.width() - 8, 1);
        // One line, 4 points in from each side and centred vertically: a 16-high title in a
        // 32-high cell starts 8 above the middle.
        canvas.drawText(layout, {cell.minX() + 4, cell.midY() - layout.size.height / 2, cell.width() - 8,
                                 layout.size.height});
    }
}

}  // namespace ui
