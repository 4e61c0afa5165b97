#pragma once
// An on/off switch. setOn() changes it from code and sends nothing. A person flips it as on a
// phone: a tap (down and up on it) flips it; a slide drags the thumb along the track and, lifted
// on the switch or just past it, leaves it on the side the finger ends on. Each flip sends value-changed once; a
// slide lifted away from the switch, or ending on the side it already shows, changes nothing. A
// disabled switch takes no finger.
#include <optional>

#include "Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr Size kSize{51, 31};
    // How far the finger moves along the switch before a tap becomes a slide, in points.
    static constexpr double kSlideStart = 4;
    // How far past the switch's edges a sliding finger may lift and still flip it, in points.
    static constexpr double kSlideOvershoot = 30;

    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) { changeDrawn(on_, on); }

    Size sizeThatFits(Size) const override { return kSize; }
    void draw(Canvas& canvas) const override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    // The thumb's diameter and its left edge at either end of the track.
    double thumbSide() const;
    double thumbLeftAt(bool on) const;
    void flipTo(bool on);

    bool on_ = false;
    double downX_ = 0;
    // While a slide runs, where the finger holds the thumb's centre (the switch's x).
    std::optional<double> slideX_;
    Color onTint_ = Color::rgb255(52, 199, 89);
    Color thumbTint_ = Color::white();
};

}  // namespace ui
