#pragma once
// A view that tells of horizontal swipes: a finger that goes down on it (or on a view inside it
// that passes its touches on) and lifts after moving mostly sideways by at least kMinimumDistance
// points is a swipe to the left or to the right. Pagers use it to turn their pages.
#include <functional>
#include <optional>

#include "View.h"

namespace ui {

enum class SwipeDirection { left, right };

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
