#pragma once
// An on/off switch. setOn() changes it from code and sends nothing; toggle() is a person's tap:
// it flips the switch and sends value-changed, and does nothing while disabled.
#include "Control.h"

namespace ui {

class Switch : public Control {
public:
    static constexpr Size kSize{51, 31};

    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) { changeDrawn(on_, on); }

    bool toggle();

    Size sizeThatFits(Size) const override { return kSize; }
    void draw(Canvas& canvas) const override;

private:
    bool on_ = false;
    Color onTint_ = Color::rgb255(52, 199, 89);
    Color thumbTint_ = Color::white();
};

}  // namespace ui
