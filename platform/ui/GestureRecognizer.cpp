/*
 * Runs each recognizer's state machine. Tap, pan and pinch store their value and call fire. fire
 * does nothing while the recognizer is disabled or detached. When a gesture starts, it fails if
 * any recognizer it must wait for is in progress or the delegate refuses. Otherwise it moves to
 * the new state and runs every action on a copy of the list. Recognizers to wait for are held
 * weakly, so one that is gone no longer blocks.
 */
#include "GestureRecognizer.h"

#include "View.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::addAction(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // Null and self are ignored, so a recognizer never waits on itself.
    if (other && other.get() != this) requiredToFail_.push_back(other);
}

bool GestureRecognizer::waitsForAnotherInProgress() const {
    for (const auto& weak : requiredToFail_) {
        const auto other = weak.lock();
        if (other && (other->state_ == GestureState::began || other->state_ == GestureState::changed)) return true;
    }
    return false;
}

// Null when no view is attached or the view is not owned by a shared_ptr.
std::shared_ptr<View> GestureRecognizer::view() const { return view_ ? view_->weak_from_this().lock() : nullptr; }

Point GestureRecognizer::locationIn(const View* view) const {
    // With no attached view or no target, the stored point is returned unconverted.
    if (!view_ || !view) return location_;
    return view_->convertPoint(location_, view);
}

bool GestureRecognizer::fire(GestureState state) {
    if (!enabled_ || !view_) return false;
    // A discrete gesture (a tap) is recognised in one step, straight to ended.
    bool inProgress = state_ == GestureState::began || state_ == GestureState::changed;
    // Example: ended arriving after possible counts as a start and is checked; ended arriving
    // after changed is not.
    bool starting = state == GestureState::began || (state == GestureState::ended && !inProgress);
    if (starting) {
        auto delegate = delegate_.lock();
        if (waitsForAnotherInProgress() || (delegate && !delegate->gestureRecognizerShouldBegin(*this))) {
            // A refusal still records failed, which is neither began nor changed, so recognizers
            // waiting on this one stop waiting.
            state_ = GestureState::failed;
            return false;
        }
    }
    state_ = state;
    auto keep = shared_from_this();
    // Copied, with the recognizer held alive, so an action may add actions or drop the recognizer.
    auto actions = actions_;
    for (auto& action : actions) action(*this);
    return true;
}

bool TapGestureRecognizer::tap(Point locationInView) {
    setLocation(locationInView);
    return fire(GestureState::ended);
}

Point PanGestureRecognizer::vectorIn(Point vector, const View* view) const {
    if (!attachedView() || !view) return vector;
    // Subtracting the converted origin removes the offset between the two views, leaving only the
    // vector's direction and length in the target's space.
    return attachedView()->convertPoint(vector, view) - attachedView()->convertPoint({0, 0}, view);
}

Point PanGestureRecognizer::translationIn(const View* view) const { return vectorIn(translation_, view); }

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    if (!attachedView() || !view) {
        translation_ = translation;
        return;
    }
    // The same origin subtraction in the other direction, so a vector given in `view` is stored in
    // the attached view's space.
    translation_ = attachedView()->convertPointFrom(translation, view) - attachedView()->convertPointFrom({0, 0}, view);
}

bool PanGestureRecognizer::pan(GestureState state, Point translationInView) {
    translation_ = translationInView;
    return fire(state);
}

bool PinchGestureRecognizer::pinch(GestureState state, double scale) {
    scale_ = scale;
    return fire(state);
}

}  // namespace ui
