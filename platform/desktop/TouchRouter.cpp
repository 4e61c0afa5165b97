/*
 * Routes raw finger events to a view tree. The first finger down becomes the primary: it is
 * hit-tested once, its candidate recognisers are listed nearest view first, and its TouchSequence
 * is begun. Moving it past kTapSlop may start a pan, and lifting it may tap. A second finger may
 * turn both into a pinch, which marks them spent. pan_ and pinch_ hold the one gesture of each
 * kind in progress, and cancelAll() drops everything. fingers_ must not be erased while a handler
 * still holds a reference into it.
 */
#include "platform/desktop/TouchRouter.h"

#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace desktop {

namespace {

double distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

ui::Point midpoint(ui::Point a, ui::Point b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

bool inProgress(const ui::GestureRecognizer& recognizer) {
    return recognizer.state() == ui::GestureState::began || recognizer.state() == ui::GestureState::changed;
}

}  // namespace

TouchRouter::TouchRouter(std::shared_ptr<ui::View> root) : root_(std::move(root)) {}

// The flags change only after a view's own recognisers are pushed. So a control's recognisers are
// not marked; those of views above it are. For a button in a list, the button's recognisers carry
// false and the list's carry aboveControl.
std::vector<TouchRouter::Candidate> TouchRouter::candidatesAt(ui::Point point) const {
    std::vector<Candidate> candidates;
    bool control = false;
    bool dragControl = false;
    for (auto view = ui::touchTarget(*root_, point); view; view = view->superview()) {
        for (const auto& recognizer : view->gestureRecognizers()) candidates.push_back({recognizer, control, dragControl});
        // A disabled control does not shield the recognisers above it.
        if (const auto* asControl = dynamic_cast<const ui::Control*>(view.get()); asControl && asControl->isEnabled()) {
            control = true;
            dragControl = dragControl || dynamic_cast<const ui::Slider*>(asControl) ||
                          dynamic_cast<const ui::Switch*>(asControl);
        }
        // The walk stops at the root even if the root has a superview.
        if (view == root_) break;
    }
    return candidates;
}

// Takes the nearest candidate of the wanted kind that is allowed, still alive, enabled and
// attached to a view; weak pointers to freed recognisers are skipped.
template <class Recognizer>
std::shared_ptr<Recognizer> TouchRouter::first(const std::vector<Candidate>& candidates, bool allowedAboveControl,
                                               bool allowedAboveDragControl) const {
    for (const auto& candidate : candidates) {
        if ((candidate.aboveControl && !allowedAboveControl) || (candidate.aboveDragControl && !allowedAboveDragControl)) {
            continue;
        }
        auto recognizer = std::dynamic_pointer_cast<Recognizer>(candidate.recognizer.lock());
        if (recognizer && recognizer->isEnabled() && recognizer->view()) return recognizer;
    }
    return nullptr;
}

ui::Point TouchRouter::locationIn(const ui::View& view, ui::Point point) const {
    return view.convertPointFrom(point, root_.get());
}

ui::Point TouchRouter::vectorIn(const ui::View& view, ui::Point from, ui::Point to) const {
    return locationIn(view, to) - locationIn(view, from);
}

void TouchRouter::fingerDown(FingerId id, ui::Point point) {
    // A finger cannot go down twice: its lifting went elsewhere (the pointer left the window
    // pressed), so what it began is called off before it starts again.
    if (fingers_.count(id)) cancelAll();
    // A third finger, or a second one for which no pinch starts, is never added to fingers_, so
    // its moves and lifting return early.
    if (!primary_) {
        auto [entry, added] = fingers_.emplace(id, Finger(root_));
        Finger& finger = entry->second;
        finger.start = finger.last = point;
        finger.candidates = candidatesAt(point);
        primary_ = id;
        finger.touch.begin(point);
        return;
    }
    if (!pinch_ && fingers_.size() == 1) beginPinch(id, point);
}

void TouchRouter::beginPinch(FingerId second, ui::Point point) {
    Finger& primary = fingers_.at(*primary_);
    // A primary left over from a pinch cannot start another.
    if (primary.spent) return;
    auto pinch = first<ui::PinchGestureRecognizer>(primary.candidates, true, true);
    if (!pinch) return;
    // Two fingers are a pinch, no longer a drag or a touch of the view under the first.
    if (pan_) {
        // pan_ is already empty when the cancelled action runs.
        auto pan = std::move(pan_);
        pan->fire(ui::GestureState::cancelled);
    }
    primary.touch.cancel();
    primary.spent = true;
    auto [entry, added] = fingers_.emplace(second, Finger(root_));
    entry->second.start = entry->second.last = point;
    entry->second.spent = true;
    pinch_ = std::move(pinch);
    pinchPartner_ = second;
    // The baseline for the first factor in movePinch.
    pinchDistance_ = distance(primary.last, point);
    pinchBegan_ = false;
}

void TouchRouter::fingerMoved(FingerId id, ui::Point point) {
    auto found = fingers_.find(id);
    if (found == fingers_.end()) return;
    Finger& finger = found->second;
    if (pinch_ && (id == *primary_ || id == *pinchPartner_)) {
        finger.last = point;
        movePinch();
        return;
    }
    if (id == primary_ && !finger.spent) movePrimary(finger, point);
}

void TouchRouter::movePrimary(Finger& finger, ui::Point point) {
    const ui::Point previous = finger.last;
    finger.last = point;
    if (pan_) {
        continuePan(previous, point, false);
        return;
    }
    // With kTapSlop 10, a finger 12 points from its start is travelled: a pan is tried once.
    // Without one, the touch keeps moving, and no tap follows on lifting.
    if (!finger.travelled && distance(finger.start, point) > kTapSlop) {
        finger.travelled = true;
        beginPan(finger, point);
        if (pan_) return;
    }
    finger.touch.move(point);
}

void TouchRouter::beginPan(Finger& finger, ui::Point point) {
    // A pan may sit above a button but not above a slider or switch, which drag themselves.
    auto pan = first<ui::PanGestureRecognizer>(finger.candidates, true, false);
    if (!pan) return;
    const auto view = pan->view();
    pan->setLocation(locationIn(*view, point));
    // When the action refuses, no pan starts and the touch carries on.
    if (!pan->pan(ui::GestureState::began, vectorIn(*view, finger.start, point))) return;
    if (pan->cancelsTouchesInView()) finger.touch.cancel();
    // The action may have ended the gesture itself.
    if (inProgress(*pan)) pan_ = std::move(pan);
}

void TouchRouter::continuePan(ui::Point from, ui::Point to, bool ending) {
    auto pan = pan_;
    const auto view = pan->view();
    // The pan is dropped when its view is gone or the gesture ended elsewhere.
    if (!view || !inProgress(*pan)) {
        pan_.reset();
        return;
    }
    pan->setLocation(locationIn(*view, to));
    // The translation counts from where the action last set it.
    pan->pan(ending ? ui::GestureState::ended : ui::GestureState::changed,
             pan->translationIn(view.get()) + vectorIn(*view, from, to));
    if (ending || !inProgress(*pan)) pan_.reset();
}

void TouchRouter::movePinch() {
    const ui::Point a = fingers_.at(*primary_).last;
    const ui::Point b = fingers_.at(*pinchPartner_).last;
    const double now = distance(a, b);
    const auto view = pinch_->view();
    // A zero distance would divide by zero, and an unchanged one has nothing to report.
    if (!view || now <= 0 || pinchDistance_ <= 0 || now == pinchDistance_) return;
    // If the fingers go from 100 to 120 points apart, the pinch begins at 1.2. If they then go to
    // 150, the factor is 1.25 on top of whatever scale the action left.
    const double factor = now / pinchDistance_;
    pinchDistance_ = now;
    pinch_->setLocation(locationIn(*view, midpoint(a, b)));
    // A new pinch starts from 1, whatever the last one left; then the scale counts from where the
    // action last set it.
    const double from = pinchBegan_ ? pinch_->scale() : 1;
    pinch_->pinch(pinchBegan_ ? ui::GestureState::changed : ui::GestureState::began, from * factor);
    pinchBegan_ = true;
}

void TouchRouter::endPinch() {
    auto pinch = std::move(pinch_);
    pinchPartner_.reset();
    // A pinch whose fingers never changed their distance ends with no call to its action.
    if (pinchBegan_ && inProgress(*pinch)) pinch->pinch(ui::GestureState::ended, pinch->scale());
    pinchBegan_ = false;
}

void TouchRouter::fingerUp(FingerId id, ui::Point point) {
    auto found = fingers_.find(id);
    if (found == fingers_.end()) return;
    if (pinch_ && (id == *primary_ || id == *pinchPartner_)) {
        found->second.last = point;
        movePinch();
        endPinch();
    } else if (id == primary_ && !found->second.spent) {
        liftPrimary(found->second, point);
    }
    // Erased only after the handlers above, which hold references into the map.
    fingers_.erase(id);
    if (id == primary_) primary_.reset();
    // A finger left over from a pinch stays spent; a new first finger starts afresh.
    if (!primary_ && !fingers_.empty()) {
        // begin() is the smallest remaining id. It is marked spent, so it does nothing until it
        // lifts.
        primary_ = fingers_.begin()->first;
        fingers_.begin()->second.spent = true;
    }
}

void TouchRouter::liftPrimary(Finger& finger, ui::Point point) {
    // The last move is delivered first, so the pan or touch sees the final point.
    if (point != finger.last) movePrimary(finger, point);
    if (pan_) {
        // A zero vector: the pan ends with the translation it already has.
        continuePan(point, point, true);
        return;
    }
    if (!finger.travelled) {
        // A tap is refused above any control, so a button keeps its own taps.
        if (auto tap = first<ui::TapGestureRecognizer>(finger.candidates, false, false)) {
            const auto view = tap->view();
            // When the tap is not recognised or does not cancel touches, the touch also ends
            // normally.
            if (tap->tap(locationIn(*view, point)) && tap->cancelsTouchesInView()) {
                finger.touch.cancel();
                return;
            }
        }
    }
    finger.touch.end(point);
}

void TouchRouter::cancelAll() {
    if (pan_) {
        auto pan = std::move(pan_);
        pan->fire(ui::GestureState::cancelled);
    }
    if (pinch_) {
        auto pinch = std::move(pinch_);
        // Cancelled is sent only if the action was told the pinch began.
        if (pinchBegan_) pinch->fire(ui::GestureState::cancelled);
    }
    pinchPartner_.reset();
    pinchBegan_ = false;
    for (auto& [id, finger] : fingers_) finger.touch.cancel();
    fingers_.clear();
    primary_.reset();
}

void TouchRouter::pinchAt(ui::Point point, double factor) {
    // Ignored during a two-finger pinch, and for a factor that is zero or negative.
    if (pinch_ || factor <= 0) return;
    auto pinch = first<ui::PinchGestureRecognizer>(candidatesAt(point), true, true);
    if (!pinch) return;
    pinch->setLocation(locationIn(*pinch->view(), point));
    // Began and at once ended with the action's scale; if the action already ended it, no end is
    // sent.
    if (pinch->pinch(ui::GestureState::began, factor) && inProgress(*pinch)) {
        pinch->pinch(ui::GestureState::ended, pinch->scale());
    }
}

}  // namespace desktop
