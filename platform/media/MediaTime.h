#pragma once
// A media time as a rational number (value / timescale), the way timestamps, durations and
// presentation times are carried between capture, encoders and files. An invalid time stands for
// "none" or, where a call says so, "all".
#include <cstdint>

namespace media {

struct Time {
    int64_t value = 0;
    int32_t timescale = 0;  // 0: invalid

    static Time make(int64_t value, int32_t timescale) { return Time{value, timescale}; }
    static Time invalid() { return Time{}; }
    static Time fromSeconds(double seconds, int32_t timescale);
    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? double(value) / timescale : 0.0; }
    // The value on another timescale, rounded to the nearest.
    int64_t valueOnTimescale(int32_t otherTimescale) const;
    friend bool operator==(const Time&, const Time&) = default;
};

}  // namespace media
