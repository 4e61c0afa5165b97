#pragma once
// The process's one source of time: a monotonic clock (seconds, and the media clock in
// milliseconds) and a wall clock. Tests switch to the manual clock; time then moves only when the
// main run loop is advanced, so timers fire in a known order without sleeping.
#include <cstdint>

namespace base {

class Clock {
public:
    // Monotonic seconds since an arbitrary start.
    static double now();
    // Monotonic milliseconds: the media clock the publishing pipeline stamps frames with.
    static uint64_t mediaMillis();
    // Seconds since the Unix epoch.
    static double wallTime();

    static bool isManual();
    // Freezes time at the given wall time; the monotonic clock starts at 1000 s.
    static void useManual(double wallStart = 1767225600.0);
    static void useReal();
    // Moves the manual clock forward (the run loop does this while it advances).
    static void advanceManual(double seconds);
};

}  // namespace base
