#include "platform/media/CatchUpTimeline.h"

namespace media {

void CatchUpTimeline::setBase(double base) {
    base_ = base;
    until_ = -std::numeric_limits<double>::infinity();
}

void CatchUpTimeline::hold(double seconds) {
    base_ += seconds;
    fromClock_ += seconds;
}

void CatchUpTimeline::catchUp(double seconds, double now) {
    if (seconds <= 0) return;
    const double at = mediaAt(now);
    base_ -= seconds;
    // What is still to gain, the rest of a catch-up under way included.
    const double gain = now - base_ - at;
    from_ = at;
    fromClock_ = now;
    until_ = at + gain * kRate / (kRate - 1);
}

// Media from before the catch-up keeps the times it had then.
double CatchUpTimeline::dueAt(double media) const {
    if (!sinceBaseWithoutCatchUp() && media < until_) {
        if (media < from_) return fromClock_ + (media - from_);
        return fromClock_ + (media - from_) / kRate;
    }
    return base_ + media;
}

double CatchUpTimeline::mediaAt(double clock) const {
    if (!sinceBaseWithoutCatchUp()) {
        if (clock < fromClock_) return from_ + (clock - fromClock_);
        if (clock < fromClock_ + (until_ - from_) / kRate) return from_ + (clock - fromClock_) * kRate;
    }
    return clock - base_;
}

}  // namespace media
