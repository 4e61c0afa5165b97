/*
 * Serves the monotonic, media and wall clocks from the standard chrono clocks, or, after
 * useManual, from shared state that only advanceManual moves. In manual mode, wall time is kept as
 * a fixed offset from the manual monotonic value.
 */
#include "Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace base {
namespace {

// Atomic so the real-clock path can test the mode without taking the mutex.
std::atomic<bool> manualMode{false};
std::mutex manualMutex;
double manualMonotonic = 1000.0;
double manualWallOffset = 0.0;  // wall time minus monotonic time while manual

double realMonotonic() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double Clock::now() {
    if (!manualMode.load()) return realMonotonic();
    std::lock_guard lock(manualMutex);
    return manualMonotonic;
}

uint64_t Clock::mediaMillis() { return static_cast<uint64_t>(now() * 1000.0); }

double Clock::wallTime() {
    if (!manualMode.load()) {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    std::lock_guard lock(manualMutex);
    // After useManual(5000) the offset is 4000; advanceManual(2.5) then gives now() 1002.5,
    // wallTime() 5002.5 and mediaMillis() 1002500.
    return manualMonotonic + manualWallOffset;
}

bool Clock::isManual() { return manualMode.load(); }

void Clock::useManual(double wallStart) {
    std::lock_guard lock(manualMutex);
    manualMonotonic = 1000.0;
    manualWallOffset = wallStart - manualMonotonic;
    manualMode = true;
}

void Clock::useReal() { manualMode = false; }

void Clock::advanceManual(double seconds) {
    std::lock_guard lock(manualMutex);
    if (seconds > 0) manualMonotonic += seconds;
}

}  // namespace base
