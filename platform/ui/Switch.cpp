/*
 * Draws a track and round thumb and decides at lift between a tap, which toggles, and a slide,
 * which sets the side the finger ends on. touchesBegan records the down x; touchesMoved starts a
 * slide after kSlideStart points and holds the thumb's centre in slideX_; touchesEnded clears the
 * slide and flips through flipTo(), which sends value-changed only on a real change.
 */
#include "Switch.h"

#include <algorithm>
#include <cmath>

#include "Canvas.h"
#include "Touch.h"

namespace ui {

// The frame's size is always replaced by kSize, keeping only its origin.
Switch::Switch(const Rect& frame) : Control(Rect{frame.origin, kSize}) {}

// The thumb sits 2 points inside the track on every side: with height 31 it is 27 across, left
// edge at 2 off or 22 on.
double Switch::thumbSide() const { return bounds().height() - 4; }

double Switch::thumbLeftAt(bool on) const {
    return on ? bounds().maxX() - thumbSide() - 2 : bounds().minX() + 2;
}

void Switch::touchesBegan(const Touch& touch) {
    Control::touchesBegan(touch);
    downX_ = touch.locationIn(*this).x;
    slideX_.reset();
}

void Switch::touchesMoved(const Touch& touch) {
    Control::touchesMoved(touch);
    if (!isTracking()) return;
    const double x = touch.locationIn(*this).x;
    if (!slideX_ && std::abs(x - downX_) < kSlideStart) return;
    const double half = thumbSide() / 2;
    // The centre stays between the two resting centres: 15.5 to 35.5 for the standard size.
    changeDrawn(slideX_, std::optional<double>(std::clamp(x, thumbLeftAt(false) + half, thumbLeftAt(true) + half)));
}

void Switch::touchesEnded(const Touch& touch) {
    if (!isTracking()) return;
    const Point at = touch.locationIn(*this);
    const bool slid = slideX_.has_value();
    // The slide is cleared before Control::touchesEnded runs, and whether there was one is kept in
    // slid.
    changeDrawn(slideX_, std::optional<double>());
    Control::touchesEnded(touch);
    // A slide may lift up to 30 points outside the hit area and still count; a tap must lift
    // inside it.
    const Rect liftedOn = slid ? hitArea().insetBy(-kSlideOvershoot, -kSlideOvershoot) : hitArea();
    if (!liftedOn.contains(at)) return;
    // A slide lifted at x 30 on a switch whose middle is at 25.5 turns it on; a tap just toggles.
    flipTo(slid ? at.x >= bounds().midX() : !on_);
}

void Switch::touchesCancelled(const Touch& touch) {
    changeDrawn(slideX_, std::optional<double>());
    Control::touchesCancelled(touch);
}

void Switch::flipTo(bool on) {
    // Asking for the state already shown sends nothing.
    if (on == on_) return;
    changeDrawn(on_, on);
    sendActions(ControlEvent::valueChanged);
}

void Switch::draw(Canvas& canvas) const {
    Rect box = bounds();
    double radius = box.height() / 2;
    // Under a sliding finger the track takes the colour of the side the thumb is on.
    const bool showsOn = slideX_ ? *slideX_ >= box.midX() : on_;
    canvas.fill(Path::roundedRect(box, radius), showsOn ? onTint_ : Color::white(0.47, 0.16));
    const double thumb = thumbSide();
    const double x = slideX_ ? *slideX_ - thumb / 2 : thumbLeftAt(on_);
    canvas.fill(Path::ellipse({x, box.minY() + 2, thumb, thumb}), thumbTint_);
}

}  // namespace ui
