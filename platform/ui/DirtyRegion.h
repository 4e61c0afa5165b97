#pragma once
// The parts of a window that need display: a few rectangles in the window's points. Overlapping
// rectangles merge into one; past a handful, all merge into their bounding box, so that drawing
// them stays cheap however many changes came in.
#include <cstddef>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class DirtyRegion {
public:
    static constexpr size_t kMostRects = 8;

    // An empty rectangle adds nothing.
    void add(const Rect& rect);
    bool isEmpty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }
    // The rectangles, leaving the region empty.
    std::vector<Rect> take();

private:
    std::vector<Rect> rects_;
};

}  // namespace ui
