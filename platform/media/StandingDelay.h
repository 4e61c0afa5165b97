#pragma once
// Delay a live clock holds without needing it. Readings of the backlog (the newest media queued
// less the media time the clock has reached, in seconds), taken as that media is played, are
// judged a window at a time: when nine readings in ten of a whole window found the backlog at or
// above some amount, that much of the clock's delay behind the source was kept for nothing (a
// start on a loaded machine or a burst from the server left it). That amount is told at once and a new
// window starts. The odd packet that comes late (a hiccup of the sender, the server or this
// machine) does not keep the delay alive; it is shown as it comes, as a player without a clock
// would show it.
#include <vector>

namespace media {

class StandingDelay {
public:
    explicit StandingDelay(double window) : window_(window) {}

    // The backlog at a time of one monotonic clock (seconds, in order); the seconds the clock is
    // to move forward now, 0 for none.
    double note(double time, double backlog);
    // Forgets the window (the clock was set anew).
    void reset() { backlogs_.clear(); }

private:
    const double window_;
    double windowStart_ = 0;
    std::vector<double> backlogs_;
};

}  // namespace media
