#include "platform/media/StandingDelay.h"

#include <algorithm>

namespace media {

namespace {

// Share of a window's readings that may fall below the delay given up.
constexpr double kLateShare = 0.1;

}  // namespace

double StandingDelay::note(double time, double backlog) {
    if (backlogs_.empty()) windowStart_ = time;
    backlogs_.push_back(backlog);
    if (time - windowStart_ < window_) return 0;
    const auto low = backlogs_.begin() + std::ptrdiff_t(double(backlogs_.size() - 1) * kLateShare);
    std::nth_element(backlogs_.begin(), low, backlogs_.end());
    const double standing = std::max(*low, 0.0);
    backlogs_.clear();
    return standing;
}

}  // namespace media
