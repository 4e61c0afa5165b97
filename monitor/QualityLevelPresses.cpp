/*
 * Tracks numbered quality-level presses whose answers may arrive out of order: press files a step
 * as under way, and accepted or refused retires it. An answer changes the shown level only when no
 * later step is still under way or taken.
 */
#include "monitor/QualityLevelPresses.h"

void QualityLevelPresses::confirm(int32_t level) {
    confirmed_ = {level, 0};
    level_ = level;
}

uint64_t QualityLevelPresses::press(int32_t level, double wallTime) {
    underWay_[++lastPress_] = {level, wallTime};
    level_ = level;
    touchedAt_ = wallTime;
    return lastPress_;
}

bool QualityLevelPresses::accepted(uint64_t press) {
    const auto step = underWay_.find(press);
    if (step == underWay_.end()) return false;
    const Step taken = step->second;
    underWay_.erase(step);
    // An answer older than a step already taken is dropped; e.g. after step 3 is taken, accepting
    // step 2 returns false and leaves confirmed_ at step 3.
    if (press < lastTaken_) return false;
    lastTaken_ = press;
    confirmed_ = taken;
    return !laterStepStands(press) && show(taken);
}

bool QualityLevelPresses::refused(uint64_t press) {
    if (underWay_.erase(press) == 0) return false;
    return !laterStepStands(press) && show(confirmed_);
}

bool QualityLevelPresses::laterStepStands(uint64_t press) const {
    return lastTaken_ > press || underWay_.upper_bound(press) != underWay_.end();
}

bool QualityLevelPresses::show(const Step& step) {
    const bool changed = level_ != step.level;
    level_ = step.level;
    touchedAt_ = step.touchedAt;
    return changed;
}
