/*
 * Converts times between seconds and timescales, rounding to the nearest value with halves going
 * away from zero.
 */
#include "platform/media/MediaTime.h"

#include <cmath>

namespace media {

Time Time::fromSeconds(double seconds, int32_t timescale) {
    return Time{static_cast<int64_t>(std::llround(seconds * timescale)), timescale};
}

int64_t Time::valueOnTimescale(int32_t otherTimescale) const {
    if (!isValid()) return 0;
    if (otherTimescale == timescale) return value;
    // 128-bit intermediate keeps large values exact.
    __int128 scaled = static_cast<__int128>(value) * otherTimescale;
    __int128 half = timescale / 2;
    // Example: 1/3 onto timescale 2 is 2/3, giving 1; -1/3 gives -1.
    __int128 rounded = scaled >= 0 ? (scaled + half) / timescale : (scaled - half) / timescale;
    return static_cast<int64_t>(rounded);
}

}  // namespace media
