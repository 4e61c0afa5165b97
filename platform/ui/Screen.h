#pragma once
// The phone's display: its size in points, its pixel scale and its backlight brightness. One
// main screen; tests change its size and scale to try other phones.
#include "Geometry.h"

namespace ui {

class Screen {
public:
    static Screen& main();

    Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    // 0 to 1.
    double brightness() const { return brightness_; }
    void setBrightness(double brightness);

    void setSizeForTesting(Size size) { size_ = size; }
    void setScaleForTesting(double scale) { scale_ = scale; }
    // Back to a 390 x 844 phone at scale 3 and brightness 0.5.
    void resetForTesting();

    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

private:
    Screen() { resetForTesting(); }
    Size size_;
    double scale_ = 3;
    double brightness_ = 0.5;
};

}  // namespace ui
