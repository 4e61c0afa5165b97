#include "SegmentedControl.h"

#include <algorithm>

#include "Canvas.h"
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
    changeDrawn(selected_, index >= 0 && index < static_cast<int>(segments_.size()) ? index : kNoSegment);
}

bool SegmentedControl::select(int index) {
    if (!isEnabled() || index < 0 || !isSegmentEnabled(static_cast<size_t>(index)) || index == selected_) return false;
    selected_ = index;
    setNeedsDisplay();
    sendActions(ControlEvent::valueChanged);
    return true;
}

void SegmentedControl::draw(Canvas& canvas) const {
    Rect box = bounds();
    canvas.fill(Path::roundedRect(box, 8), Color::white(0.46, 0.24));
    if (segments_.empty()) return;
    double width = box.width() / segments_.size();
    for (size_t i = 0; i < segments_.size(); ++i) {
        Rect cell{box.minX() + width * i, box.minY(), width, box.height()};
        if (static_cast<int>(i) == selected_) canvas.fill(Path::roundedRect(cell.insetBy(2, 2), 7), selectedTint_);
        AttributedString title(segments_[i].title);
        title.paragraph().alignment = TextAlignment::center;
        Color color = segments_[i].enabled ? Color::black() : Color::gray();
        auto layout = TextLayout::make(title, font_, color, cell.width() - 8, 1);
        canvas.drawText(layout, {cell.minX() + 4, cell.midY() - layout.size.height / 2, cell.width() - 8,
                                 layout.size.height});
    }
}

}  // namespace ui
