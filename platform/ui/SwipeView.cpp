/*
 * Records where a finger went down and, at lift, reports a swipe when the dominant axis has moved
 * at least kMinimumDistance and at least twice as far as the other axis.
 */
#include "SwipeView.h"

#include <cmath>
#include <utility>

#include "Touch.h"

namespace ui {

void SwipeView::touchesBegan(const Touch& touch) { start_ = touch.locationIn(*this); }

void SwipeView::touchesEnded(const Touch& touch) {
    // The start is cleared whatever happens next, so a lift without a new touch-down reports
    // nothing.
    const auto start = std::exchange(start_, std::nullopt);
    if (!start || !swiped_) return;
    const Point end = touch.locationIn(*this);
    const double dx = end.x - start->x;
    const double dy = end.y - start->y;
    // dx -80 with dy 30 is a left swipe (80 >= 50 and 80 >= 60); dx 60 with dy 40 passes neither
    // test and reports nothing.
    if (std::fabs(dx) >= kMinimumDistance && std::fabs(dx) >= 2 * std::fabs(dy)) {
        swiped_(dx < 0 ? SwipeDirection::left : SwipeDirection::right);
    } else if (std::fabs(dy) >= kMinimumDistance && std::fabs(dy) >= 2 * std::fabs(dx)) {
        swiped_(dy < 0 ? SwipeDirection::up : SwipeDirection::down);
    }
}

void SwipeView::touchesCancelled(const Touch&) { start_.reset(); }

}  // namespace ui
