/*
 * Merges each added rectangle with those it overlaps until none overlaps. Once more than
 * kMostRects are held, everything collapses into one bounding box.
 */
#include "platform/ui/DirtyRegion.h"

#include <algorithm>
#include <utility>

namespace ui {

void DirtyRegion::add(const Rect& rect) {
    if (rect.isEmpty()) return;
    Rect merged = rect;
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = rects_.begin(); it != rects_.end(); ++it) {
            // Already covered: nothing changes.
            if (it->contains(merged)) return;
            if (merged.intersects(*it)) {
                merged = unionOf(merged, *it);
                rects_.erase(it);
                // Erasing invalidates the iterator, so the scan restarts; the grown rectangle may
                // now overlap ones it passed.
                grew = true;
                break;
            }
        }
    }
    rects_.push_back(merged);
    if (rects_.size() <= kMostRects) return;
    Rect all;
    for (const auto& each : rects_) all = unionOf(all, each);
    rects_ = {all};
}

std::vector<Rect> DirtyRegion::take() { return std::exchange(rects_, {}); }

}  // namespace ui
