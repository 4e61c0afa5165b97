/*
 * Shifts each stamp by a kept offset, re-deriving the offset to land on the reference once the
 * result strays past tolerance.
 */
#include "platform/media/SoundAlignment.h"

#include <cmath>

namespace media {

double SoundAlignment::place(double time, double reference) {
    const double placed = time + offset_;
    if (std::abs(placed - reference) <= tolerance_) return placed;
    offset_ = reference - time;
    return reference;
}

}  // namespace media
