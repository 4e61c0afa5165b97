/*
 * Implements the control's action list and touch tracking. A touch that begins on an enabled
 * control sets the tracking flag and the highlight. Moves update the highlight by whether the
 * finger is inside. An end or a cancel clears both and sends the matching event through
 * sendActions. Each state setter redraws and calls stateDidChange only on a real change.
 * sendActions runs a copy of the registrations, so an action can change the list while it runs.
 */
#include "Control.h"

#include <algorithm>

#include "Touch.h"

namespace ui {

Control::Control(const Rect& frame) : View(frame) {}

void Control::addAction(unsigned events, SenderAction action) {
    // A null action is dropped, so sendActions never calls an empty function.
    if (action) actions_.push_back({events, std::move(action)});
}

void Control::addAction(unsigned events, Action action) {
    if (!action) return;
    // Wrapped to take the sender and ignore it, so every registration is stored in the one
    // SenderAction form.
    actions_.push_back({events, [action = std::move(action)](Control&) { action(); }});
}

void Control::addAction(unsigned events, const std::string& name, Action action) {
    if (!action) return;
    // The name is stored only for hasAction to match; dispatch ignores it.
    actions_.push_back({events, [action = std::move(action)](Control&) { action(); }, name});
}

bool Control::hasAction(const std::string& name, unsigned events) const {
    return std::any_of(actions_.begin(), actions_.end(),
                       [&](const auto& r) { return r.name == name && (r.events & events) != 0; });
}

void Control::removeActions(unsigned events) {
    // Only the given bits are cleared from each registration. For example, one made for
    // touchDown|touchUpInside survives removeActions(touchDown) as touchUpInside alone;
    // registrations left with no bits are then erased.
    for (auto& registration : actions_) registration.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const auto& r) { return r.events == 0; }),
                   actions_.end());
}

size_t Control::actionCount(unsigned events) const {
    return std::count_if(actions_.begin(), actions_.end(), [events](const auto& r) { return (r.events & events) != 0; });
}

void Control::sendActions(unsigned events) {
    // Keeps the control alive while its actions run, even if one drops its last owner; the control
    // must already be owned by a shared_ptr for this to work.
    auto keep = shared_from_this();
    auto registered = actions_;  // an action may add or remove actions
    for (auto& registration : registered) {
        if (registration.events & events) registration.action(*this);
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // A disabled control cannot stay highlighted; the flag is cleared directly, so only one redraw
    // and one stateDidChange follow.
    if (!enabled) highlighted_ = false;
    setNeedsDisplay();
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    setNeedsDisplay();
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
    stateDidChange();
}

unsigned Control::state() const {
    // Example: highlighted and disabled give 1|2 = 3; an enabled, plain control returns 0.
    unsigned bits = ControlState::normal;
    if (highlighted_) bits |= ControlState::highlighted;
    if (!enabled_) bits |= ControlState::disabled;
    if (selected_) bits |= ControlState::selected;
    return bits;
}

Rect Control::hitArea() const {
    const Rect drawn = bounds();
    // Example: a 20×30 control grows by (44−20)/2 = 12 left and right and (44−30)/2 = 7 top and
    // bottom, giving 44×44 from (−12,−7). A side already 44 or more gives a negative half, which
    // is clamped to 0.
    return drawn.insetBy(-std::max(0.0, (kMinimumHitSide - drawn.width()) / 2),
                         -std::max(0.0, (kMinimumHitSide - drawn.height()) / 2));
}

// A disabled control swallows the touch instead of letting a view behind it take it.
std::shared_ptr<View> Control::hitTest(Point point) {
    // Even when a subview was hit, a disabled control returns itself, and its touchesBegan then
    // ignores the touch.
    auto hit = View::hitTest(point);
    if (hit && !enabled_) return shared_from_this();
    return hit;
}

void Control::touchesBegan(const Touch&) {
    // No tracking starts, so the later moved, ended and cancelled calls for this finger return
    // early too.
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(ControlEvent::touchDown);
}

void Control::touchesMoved(const Touch& touch) {
    if (!tracking_) return;
    bool inside = pointInside(touch.locationIn(*this));
    setHighlighted(inside);
    sendActions(inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside);
}

void Control::touchesEnded(const Touch& touch) {
    if (!tracking_) return;
    // Tracking is cleared before the actions run, so a touch call made from inside an action finds
    // the finger finished.
    tracking_ = false;
    setHighlighted(false);
    // The lift is judged against the enlarged hit area, so lifting just outside a small control
    // still sends touch-up-inside and primaryActionTriggered together.
    bool inside = hitArea().contains(touch.locationIn(*this));
    sendActions(inside ? ControlEvent::touchUpInside | ControlEvent::primaryActionTriggered
                       : ControlEvent::touchUpOutside);
}

void Control::touchesCancelled(const Touch&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    // A cancel sends touchCancel wherever the finger is.
    sendActions(ControlEvent::touchCancel);
}

}  // namespace ui
