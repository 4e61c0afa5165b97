#include "ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/RunLoop.h"

namespace ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentSize(Size size) {
    contentSize_ = size;
    setNeedsLayout();
}

void ScrollView::moveTo(Point offset) {
    Rect box = bounds();
    setBounds({offset, box.size});
    contentOffsetDidChange();
    if (auto delegate = delegate_.lock()) delegate->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    moveTo(offset);
    if (!animated) return;
    std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
    base::RunLoop::main().postAfter(kScrollAnimationDuration, [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->scrollViewDidEndScrollingAnimation(*self);
    });
}

Point ScrollView::clampedOffset(Point offset) const {
    Size size = bounds().size;
    double minX = -contentInset_.left;
    double minY = -contentInset_.top;
    double maxX = std::max(minX, contentSize_.width + contentInset_.right - size.width);
    double maxY = std::max(minY, contentSize_.height + contentInset_.bottom - size.height);
    return {std::clamp(offset.x, minX, maxX), std::clamp(offset.y, minY, maxY)};
}

void ScrollView::drag(Point offset) {
    if (!scrollEnabled_) return;
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    if (delegate) delegate->scrollViewWillBeginDragging(*this);
    Point target = clampedOffset(offset);
    Size page = bounds().size;
    if (pagingEnabled_) {
        if (page.width > 0) target.x = std::round(target.x / page.width) * page.width;
        if (page.height > 0) target.y = std::round(target.y / page.height) * page.height;
        target = clampedOffset(target);
    }
    moveTo(target);
    if (delegate) delegate->scrollViewDidEndDragging(*this, pagingEnabled_);
    if (delegate && pagingEnabled_) delegate->scrollViewDidEndDecelerating(*this);
}

}  // namespace ui
