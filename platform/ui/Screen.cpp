/*
 * One main screen, made on first use; brightness is clamped, so 1.4 becomes 1.
 */
#include "Screen.h"

#include <algorithm>

namespace ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::setBrightness(double brightness) { brightness_ = std::clamp(brightness, 0.0, 1.0); }

void Screen::resetForTesting() {
    size_ = {390, 844};
    scale_ = 3;
    brightness_ = 0.5;
}

}  // namespace ui
