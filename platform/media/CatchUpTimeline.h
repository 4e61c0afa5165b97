#pragma once
// Where media times fall on the clock for one playback: media time t is due at base + t, except
// while the timeline catches up: then it runs kRate times as fast from where it stands until it
// has gained what it was asked to, so that delay held behind the source is given up with every
// picture shown a little sooner instead of a jump over them. Times in seconds (clock times of
// base::Clock, media times as stamped). One thread.
#include <limits>

namespace media {

class CatchUpTimeline {
public:
    // How much faster than the source media plays while catching up.
    static constexpr double kRate = 1.5;

    // Media time 0 falls at clock time `base` from now on; a catch-up under way ends.
    void setBase(double base);
    // Everything not yet due comes `seconds` later (a pause).
    void hold(double seconds);
    // From clock time `now`, gain `seconds` more at kRate.
    void catchUp(double seconds, double now);

    double dueAt(double media) const;
    double mediaAt(double clock) const;
    // The clock time media time 0 falls at once caught up.
    double base() const { return base_; }

private:
    // No catch-up was asked since the base was set.
    bool sinceBaseWithoutCatchUp() const { return until_ == -std::numeric_limits<double>::infinity(); }

    double base_ = 0;
    // The catch-up: from media time `from_` (due at clock time `fromClock_`) to `until_`.
    double from_ = 0;
    double fromClock_ = 0;
    double until_ = -std::numeric_limits<double>::infinity();
};

}  // namespace media
