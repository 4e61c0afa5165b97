/*
 * Scales the screen by the smaller of the two window-to-screen ratios, so it fits both ways, and
 * centres it with equal bars.
 */
#include "platform/desktop/ScreenFit.h"

#include <algorithm>

namespace desktop {

ScreenFit ScreenFit::of(ui::Size screen, int width, int height) {
    ScreenFit fit;
    fit.width = width;
    fit.height = height;
    if (screen.width <= 0 || screen.height <= 0 || width <= 0 || height <= 0) return fit;
    // Screen 400x800 in a 1200x1600 window: min(3, 2) = 2, so origin (200, 0), with bars left and
    // right.
    fit.scale = std::min(width / screen.width, height / screen.height);
    fit.origin = {(width - screen.width * fit.scale) / 2, (height - screen.height * fit.scale) / 2};
    return fit;
}

}  // namespace desktop
