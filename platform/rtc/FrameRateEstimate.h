#pragma once
// The frame rate of a capture, read from the capture stamps of its pictures: whole pictures per
// second from the median of the recent spacings, 0 until two pictures with moving stamps have come.
// It follows a real change of rate (a camera going from 30 to 15 at night) but not the jitter of
// single stamps, since every change reconfigures the encoder that is told the rate.
#include <cstdint>
#include <deque>
#include <optional>

namespace rtc {

class FrameRateEstimate {
public:
    // The estimate once a picture stamped `stampNs` has come.
    int add(int64_t stampNs);
    int framesPerSecond() const { return rate_; }

private:
    std::optional<int64_t> lastStamp_;
    std::deque<int64_t> spacings_;  // ns, the most recent last
    int rate_ = 0;
};

}  // namespace rtc
