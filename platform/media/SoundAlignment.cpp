#include "platform/media/SoundAlignment.h"

#include <cmath>

namespace media {

double SoundAlignment::place(double time, double clockTime) {
    const double placed = time + offset_;
    if (std::abs(placed - clockTime) <= tolerance_) return placed;
    offset_ = clockTime - time;
    return clockTime;
}

}  // namespace media
