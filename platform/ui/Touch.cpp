#include "Touch.h"

#include "View.h"

namespace ui {

Touch::Touch(std::shared_ptr<View> root, std::shared_ptr<View> view, Point rootLocation, Point previousRootLocation,
             TouchPhase phase)
    : root_(root), view_(view), rootLocation_(rootLocation), previousRootLocation_(previousRootLocation),
      phase_(phase) {}

Point Touch::locationIn(const View& view) const {
    auto root = root_.lock();
    return view.convertPointFrom(rootLocation_, root.get());
}

TouchSequence::TouchSequence(std::shared_ptr<View> root) : root_(std::move(root)) {}

Touch TouchSequence::make(Point point, TouchPhase phase) const { return Touch(root_, target_, point, last_, phase); }

bool TouchSequence::begin(Point point) {
    target_ = root_ ? root_->hitTest(point) : nullptr;
    last_ = point;
    if (!target_) return false;
    target_->touchesBegan(make(point, TouchPhase::began));
    return true;
}

void TouchSequence::move(Point point) {
    if (!target_) return;
    auto touch = make(point, TouchPhase::moved);
    last_ = point;
    target_->touchesMoved(touch);
}

void TouchSequence::end(Point point) {
    if (!target_) return;
    auto touch = make(point, TouchPhase::ended);
    last_ = point;
    auto target = std::move(target_);
    target->touchesEnded(touch);
}

void TouchSequence::cancel() {
    if (!target_) return;
    auto touch = make(last_, TouchPhase::cancelled);
    auto target = std::move(target_);
    target->touchesCancelled(touch);
}

Point centreIn(const View& root, const View& view) { return view.convertPoint(view.bounds().center(), &root); }

bool reachesCentre(View& root, const View& view) {
    if (&view != &root && !view.isDescendantOf(root)) return false;
    const auto hit = root.hitTest(centreIn(root, view));
    return hit && (hit.get() == &view || hit->isDescendantOf(view));
}

bool tapCentre(const std::shared_ptr<View>& root, const View& view) {
    if (!root || !reachesCentre(*root, view)) return false;
    const Point centre = centreIn(*root, view);
    TouchSequence finger(root);
    if (!finger.begin(centre)) return false;
    finger.end(centre);
    return true;
}

}  // namespace ui
