#pragma once
// A view that tells of swipes: a finger that goes down on it (or on a view inside it that passes
// its touches on) and lifts after moving at least kMinimumDistance points, at least twice as far
// along one axis as along the other, is a swipe that way. Pagers turn their pages with it, sheets
// go away with it.
#include <functional>
#include <optional>

#include "View.h"

namespace ui {

enum class SwipeDirection { left, right, up, down };

class SwipeView : public View {
public:
    static constexpr double kMinimumDistance = 50;

    using View::View;

    void onSwipe(std::function<void(SwipeDirection)> swiped) { swiped_ = std::move(swiped); }

    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    std::function<void(SwipeDirection)> swiped_;
    std::optional<Point> start_;
};

}  // namespace ui
