#include "platform/rtc/FrameRateEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace rtc {

namespace {

constexpr size_t kSpacings = 15;
constexpr int64_t kLongestSpacingNs = 1'000'000'000;  // a longer gap is a pause, not a rate

}  // namespace

int FrameRateEstimate::add(int64_t stampNs) {
    const std::optional<int64_t> last = lastStamp_;
    lastStamp_ = stampNs;
    if (!last) return rate_;
    const int64_t spacing = stampNs - *last;
    if (spacing <= 0 || spacing > kLongestSpacingNs) return rate_;
    spacings_.push_back(spacing);
    if (spacings_.size() > kSpacings) spacings_.pop_front();
    std::vector<int64_t> sorted(spacings_.begin(), spacings_.end());
    const auto median = sorted.begin() + (sorted.size() - 1) / 2;
    std::nth_element(sorted.begin(), median, sorted.end());
    const int rate = std::max(1, int(std::lround(1e9 / double(*median))));
    // Within a tenth of the rate told is the same rate.
    if (rate_ == 0 || std::abs(rate - rate_) * 10 > rate_) rate_ = rate;
    return rate_;
}

}  // namespace rtc
