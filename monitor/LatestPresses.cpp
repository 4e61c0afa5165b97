/*
 * Numbers every press of every control from one shared counter and keeps only each control's
 * newest number.
 */
#include "monitor/LatestPresses.h"

uint64_t LatestPresses::press(const void* control) { return latest_[control] = ++next_; }

bool LatestPresses::isLatest(const void* control, uint64_t press) const {
    const auto latest = latest_.find(control);
    return latest != latest_.end() && latest->second == press;
}
