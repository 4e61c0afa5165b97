/*
 * Arranges its arranged views along one axis in their stored order, skipping hidden ones.
 * layoutSubviews() first takes each view's natural length along the axis, then lets the
 * distribution resize them and choose the gap. It then computes each view's start, either by
 * stacking or by spacing centres evenly. Across the axis the alignment sets each view's extent and
 * offset from its natural cross size. Every setter only stores its value and calls
 * setNeedsLayout(), so changes show at the next layout pass.
 */
#include "StackView.h"

#include <algorithm>
#include <numeric>

namespace ui {
namespace {

// A fixed size wins outright; otherwise a negative intrinsic dimension means "none" and that
// dimension falls back to the view's current bounds.
Size naturalSize(const View& view) {
    if (auto fixed = view.fixedSize()) return *fixed;
    Size intrinsic = view.intrinsicContentSize();
    Size current = view.bounds().size;
    return {intrinsic.width >= 0 ? intrinsic.width : current.width,
            intrinsic.height >= 0 ? intrinsic.height : current.height};
}

}  // namespace

StackView::StackView(const Rect& frame, std::vector<std::shared_ptr<View>> arranged) : View(frame) {
    // Each view goes through insertArrangedSubview, so a view listed twice ends up once, at its
    // last place.
    for (auto& view : arranged) addArrangedSubview(view);
}

void StackView::setAxis(StackAxis axis) {
    axis_ = axis;
    setNeedsLayout();
}

void StackView::setDistribution(StackDistribution distribution) {
    distribution_ = distribution;
    setNeedsLayout();
}

void StackView::setAlignment(StackAlignment alignment) {
    alignment_ = alignment;
    setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
    spacing_ = spacing;
    setNeedsLayout();
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) { insertArrangedSubview(view, arranged_.size()); }

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, size_t index) {
    if (!view) return;
    // Removing the view first turns a repeat insert into a move. The index is clamped after
    // removal: inserting a into [a, b, c] at 2 gives [b, c] then [b, c, a].
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), view);
    // A view already under this stack is not added again.
    if (view->superview().get() != this) addSubview(view);
    setNeedsLayout();
}

void StackView::layoutSubviews() {
    std::vector<std::shared_ptr<View>> shown;
    for (auto& view : arranged_) {
        if (!view->isHidden()) shown.push_back(view);
    }
    // With nothing shown no frame is set, so hidden views keep their old frames.
    if (shown.empty()) return;
    bool horizontal = axis_ == StackAxis::horizontal;
    Rect box = bounds();
    double length = horizontal ? box.width() : box.height();
    double cross = horizontal ? box.height() : box.width();
    size_t count = shown.size();

    std::vector<double> sizes;
    for (auto& view : shown) {
        Size natural = naturalSize(*view);
        sizes.push_back(horizontal ? natural.width : natural.height);
    }
    double total = std::accumulate(sizes.begin(), sizes.end(), 0.0);
    // count is at least 1 here, so count - 1 does not wrap.
    double gaps = spacing_ * (count - 1);
    std::vector<double> starts(count);

    switch (distribution_) {
    case StackDistribution::fill:
        // For length 300, three views of 50 and spacing 10, gaps is 20 and the last view gets 50 +
        // 300 - 150 - 20 = 180; the others keep their natural sizes.
        sizes.back() = std::max(0.0, sizes.back() + length - total - gaps);
        break;
    case StackDistribution::fillEqually:
        // Same example: each view gets (300 - 20) / 3, about 93.3.
        std::fill(sizes.begin(), sizes.end(), std::max(0.0, (length - gaps) / count));
        break;
    case StackDistribution::fillProportionally:
        if (total > 0) {
            // Views of 50 and 100 with length 300 and no spacing become 100 and 200; when every
            // natural size is zero the sizes stay as they are.
            for (auto& size : sizes) size = size / total * std::max(0.0, length - gaps);
        }
        break;
    default: break;
    }

    double gap = spacing_;
    if (distribution_ == StackDistribution::equalSpacing && count > 1) {
        // Spacing is a floor: three views of 50 in 300 give a gap of (300 - 150) / 2 = 75.
        gap = std::max(spacing_, (length - total) / (count - 1));
    }
    if (distribution_ == StackDistribution::equalCentering && count > 1) {
        // Centres run from half the first view to length minus half the last, and spacing is not
        // used. For three views of 50 in 300, step is (300 - 50) / 2 = 125, centres fall at 25,
        // 150 and 275, and starts at 0, 125 and 250.
        double step = (length - (sizes.front() + sizes.back()) / 2) / (count - 1);
        double firstCentre = sizes.front() / 2;
        for (size_t i = 0; i < count; ++i) starts[i] = firstCentre + step * i - sizes[i] / 2;
    } else {
        double position = 0;
        for (size_t i = 0; i < count; ++i) {
            starts[i] = position;
            position += sizes[i] + gap;
        }
    }

    for (size_t i = 0; i < count; ++i) {
        Size natural = naturalSize(*shown[i]);
        double own = horizontal ? natural.height : natural.width;
        // Non-fill alignments keep the view's own cross size but never more than the stack's;
        // leading takes offset 0.
        double extent = alignment_ == StackAlignment::fill ? cross : std::min(own, cross);
        double offset = alignment_ == StackAlignment::center   ? (cross - extent) / 2
                        : alignment_ == StackAlignment::trailing ? cross - extent
                                                                 : 0;
        // Offsets are added to the bounds' origin, so the frames follow a shifted bounds origin.
        Rect frame = horizontal ? Rect{box.minX() + starts[i], box.minY() + offset, sizes[i], extent}
                                : Rect{box.minX() + offset, box.minY() + starts[i], extent, sizes[i]};
        shown[i]->setFrame(frame);
    }
}

}  // namespace ui
