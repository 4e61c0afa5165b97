#pragma once
// The phone's screen fitted into a window of some pixel size with its shape kept: the largest
// scale at which it fits, centred, the rest of the window black bars. Maps the window's pixels to
// the screen's points, so that a click lands on what is drawn under it.
#include "platform/ui/Geometry.h"

namespace desktop {

struct ScreenFit {
    double scale = 1;
    ui::Point origin;  // the screen's top-left corner, in window pixels
    int width = 0;     // the window's size in pixels
    int height = 0;

    // A screen of no size fits at scale 1.
    static ScreenFit of(ui::Size screen, int width, int height);
    ui::Point pointOfPixel(double x, double y) const { return {(x - origin.x) / scale, (y - origin.y) / scale}; }
};

}  // namespace desktop
