/*
 * Simulates a finger on a view tree. TouchSequence picks its target once in begin() through
 * touchTarget and sends every later phase to that same view. Each Touch it builds carries the
 * current point and the previous one, kept in last_. touchTarget takes the exact hit when it lies
 * in a control; otherwise it takes the closest enabled control whose hit area holds the point and
 * whose centre reachesCentre confirms. whyUnreachable repeats those checks to explain a miss in
 * words. tapCentre and dragFromCentre drive a TouchSequence from a view's centre only after
 * reachesCentre passes.
 */
#include "Touch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>
#include <vector>

#include "Control.h"
#include "View.h"

namespace ui {

Touch::Touch(std::shared_ptr<View> root, std::shared_ptr<View> view, Point rootLocation, Point previousRootLocation,
             TouchPhase phase)
    : root_(root), view_(view), rootLocation_(rootLocation), previousRootLocation_(previousRootLocation),
      phase_(phase) {}

// The root is held weakly. If it has gone, the null pointer makes convertPointFrom treat the
// stored point as already in root coordinates.
Point Touch::locationIn(const View& view) const {
    auto root = root_.lock();
    return view.convertPointFrom(rootLocation_, root.get());
}

TouchSequence::TouchSequence(std::shared_ptr<View> root) : root_(std::move(root)) {}

// last_ becomes the previous location, so every caller builds the touch before it updates last_.
Touch TouchSequence::make(Point point, TouchPhase phase) const { return Touch(root_, target_, point, last_, phase); }

bool TouchSequence::begin(Point point) {
    // The target is chosen once for the whole sequence. A null root gives no target, but the point
    // is still recorded.
    target_ = root_ ? touchTarget(*root_, point) : nullptr;
    last_ = point;
    if (!target_) return false;
    target_->touchesBegan(make(point, TouchPhase::began));
    return true;
}

void TouchSequence::move(Point point) {
    if (!target_) return;
    // The touch is built before last_ moves on, so its previous location is the prior point.
    auto touch = make(point, TouchPhase::moved);
    last_ = point;
    target_->touchesMoved(touch);
}

void TouchSequence::end(Point point) {
    if (!target_) return;
    auto touch = make(point, TouchPhase::ended);
    last_ = point;
    // target_ is emptied before the callback, so the sequence is over, and a handler that calls
    // move() or end() on it again finds no target and does nothing.
    auto target = std::move(target_);
    target->touchesEnded(touch);
}

void TouchSequence::cancel() {
    if (!target_) return;
    // A cancel has no point of its own, so it reports the last one seen.
    auto touch = make(last_, TouchPhase::cancelled);
    auto target = std::move(target_);
    target->touchesCancelled(touch);
}

namespace {

// True when the view itself or any of its ancestors is a Control.
bool inControl(const View* view) {
    for (; view; view = view->superview().get()) {
        if (dynamic_cast<const Control*>(view)) return true;
    }
    return false;
}

// Distance from the point to the nearest edge of the rectangle, zero inside it. For example, with
// x from 0 to 10, a point at x 13 with y inside gives dx 3, dy 0 and a distance of 3.
double distance(Point point, const Rect& rect) {
    const double dx = std::max({rect.minX() - point.x, 0.0, point.x - rect.maxX()});
    const double dy = std::max({rect.minY() - point.y, 0.0, point.y - rect.maxY()});
    return std::hypot(dx, dy);
}

// The enabled controls under `view` (itself included) that a finger can see.
void collectControls(View& view, std::vector<Control*>& out) {
    // Uses the same filter as hitTest and prunes the whole subtree. A disabled control is left
    // out, but its subviews are still searched.
    if (view.isHidden() || view.alpha() < 0.01 || !view.isUserInteractionEnabled()) return;
    if (auto* control = dynamic_cast<Control*>(&view); control && control->isEnabled()) out.push_back(control);
    for (const auto& subview : view.subviews()) collectControls(*subview, out);
}

}  // namespace

// Falls back to a nearby control only when the front-most view is not in a control, so a control
// the finger is actually on always wins.
std::shared_ptr<View> touchTarget(View& root, Point point) {
    auto exact = root.hitTest(point);
    if (exact && inControl(exact.get())) return exact;
    std::vector<Control*> controls;
    collectControls(root, controls);
    std::shared_ptr<View> nearest;
    double best = 0;
    for (auto* control : controls) {
        // Only controls whose hit area, mapped into root coordinates, contains the point take
        // part.
        if (!control->convertRect(control->hitArea(), &root).contains(point)) continue;
        const double away = distance(point, control->convertRect(control->bounds(), &root));
        // The strict less-than keeps the first control found at equal distance, in depth-first
        // subview order. The reachesCentre check drops a control that another view covers, so it
        // cannot take touches from the view on top.
        if ((!nearest || away < best) && reachesCentre(root, *control)) {
            nearest = control->shared_from_this();
            best = away;
        }
    }
    // When no control qualifies, this returns the exact hit, which may be null.
    return nearest ? nearest : exact;
}

Point centreIn(const View& root, const View& view) { return view.convertPoint(view.bounds().center(), &root); }

bool reachesCentre(View& root, const View& view) {
    // A view outside root's tree can never be reached.
    if (&view != &root && !view.isDescendantOf(root)) return false;
    const auto hit = root.hitTest(centreIn(root, view));
    // Landing on a view inside `view` counts as reaching it.
    return hit && (hit.get() == &view || hit->isDescendantOf(view));
}

namespace {

// Demangles the dynamic type for messages. The buffer is released with std::free, and a failed
// demangle falls back to the raw typeid name.
std::string typeName(const View& view) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(view).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : typeid(view).name();
}

}  // namespace

// Checks run in a fixed order (outside the tree, hidden, zero size, centre clipped, no hit,
// covered, disabled), and the first that fails gives the reason.
std::string whyUnreachable(View& root, const View& view) {
    if (&view != &root && !view.isDescendantOf(root)) return "not on this screen";
    // From the view up to the root, the views a touch passes through.
    std::vector<const View*> path;
    // The path runs from the view up to root and includes both ends.
    for (const View* v = &view; v; v = v == &root ? nullptr : v->superview().get()) path.push_back(v);
    for (const View* v : path) {
        if (v->isHidden() || v->alpha() < 0.01) return v == &view ? "hidden" : "inside a hidden " + typeName(*v);
    }
    if (view.bounds().size.width <= 0 || view.bounds().size.height <= 0) return "of zero size";
    const Point centre = centreIn(root, view);
    for (const View* v : path) {
        // Each view on the path must contain the centre in its own coordinates. This names the
        // ancestor whose bounds leave it out.
        if (!v->pointInside(v->convertPointFrom(centre, &root))) {
            return v == &root ? "its centre lies off the screen" : "its centre lies outside its " + typeName(*v);
        }
    }
    const auto hit = root.hitTest(centre);
    if (!hit) return "it takes no touches";
    if (hit.get() != &view && !hit->isDescendantOf(view)) return "covered by a " + typeName(*hit);
    const auto* control = dynamic_cast<const Control*>(&view);
    // Returns empty when the view is reached and is either an enabled control or no control at
    // all.
    return control && !control->isEnabled() ? "disabled" : "";
}

bool tapCentre(const std::shared_ptr<View>& root, const View& view) {
    if (!root || !reachesCentre(*root, view)) return false;
    const Point centre = centreIn(*root, view);
    TouchSequence finger(root);
    // The finger goes down on whatever touchTarget picks at the centre, and begin fails only when
    // that is nothing.
    if (!finger.begin(centre)) return false;
    finger.end(centre);
    return true;
}

// With steps of 0 or less, no moves are sent and the finger lifts straight at `end`. With 4 steps,
// the moves go to 1/4, 1/2, 3/4 and all of the way, so the last move is already at `end`.
bool dragFromCentre(const std::shared_ptr<View>& root, const View& view, Point end, int steps) {
    if (!root || !reachesCentre(*root, view)) return false;
    const Point start = centreIn(*root, view);
    TouchSequence finger(root);
    if (!finger.begin(start)) return false;
    for (int step = 1; step <= steps; ++step) {
        const double part = static_cast<double>(step) / steps;
        finger.move({start.x + (end.x - start.x) * part, start.y + (end.y - start.y) * part});
    }
    finger.end(end);
    return true;
}

}  // namespace ui
