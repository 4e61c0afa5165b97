/*
 * Counts each picture and returns true on the first call, when a limit is reached, or when forced;
 * both counts then restart from that picture.
 */
#include "platform/media/KeyFrameInterval.h"

namespace media {

bool KeyFrameInterval::keyFrameAt(double seconds, bool forced) {
    ++framesSinceKey_;
    const bool due = !lastKeyTime_ || (maxFrames_ > 0 && framesSinceKey_ >= maxFrames_) ||
                     (maxDuration_ > 0 && seconds - *lastKeyTime_ >= maxDuration_);
    if (!due && !forced) return false;
    framesSinceKey_ = 0;
    lastKeyTime_ = seconds;
    return true;
}

}  // namespace media
