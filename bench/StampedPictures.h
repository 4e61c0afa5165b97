#pragma once
// What the glass-to-glass benchmarks share: the synthetic cameras stamp every picture with its
// capture time, and each player's latencies (time shown - capture stamp) are summed up as median
// and 95th percentile.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/RunRatios.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/SyntheticVideoSource.h"

inline void stampEveryCamerasPictures() {
    for (const auto& camera : media::CaptureDevice::builtInWideAngleCameras()) {
        if (auto synthetic = std::dynamic_pointer_cast<media::SyntheticVideoSource>(camera->videoSource())) {
            synthetic->setStampsCaptureTime(true);
        }
    }
}

// Latencies of the pictures one player showed, in seconds.
class Latencies {
public:
    void add(double seconds) {
        std::lock_guard lock(mutex_);
        values_.push_back(seconds);
    }
    void noteUnreadable() { ++unreadable_; }
    // Pictures shown before `time` (the warm-up) are not counted.
    void countFrom(double time) { countFrom_ = time; }
    // A picture shown at `shownAt` with its stamp, or with none readable.
    void measure(std::optional<double> stamp, double shownAt) {
        if (shownAt < countFrom_) return;
        if (stamp) {
            add(shownAt - *stamp);
        } else {
            noteUnreadable();
        }
    }
    // The latency below which the share of pictures lies; none before a picture.
    std::optional<double> at(double share) const {
        std::lock_guard lock(mutex_);
        return atLocked(share);
    }
    std::string summary() const {
        std::lock_guard lock(mutex_);
        if (values_.empty()) return "no stamped picture shown";
        char text[160];
        std::snprintf(text, sizeof text, "median %6.1f ms   p95 %6.1f ms   (%zu pictures, %d without a readable stamp)",
                      *atLocked(0.5) * 1e3, *atLocked(0.95) * 1e3, values_.size(), unreadable_.load());
        return text;
    }

private:
    std::optional<double> atLocked(double share) const {
        if (values_.empty()) return std::nullopt;
        auto sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(share * double(sorted.size())))];
    }

    mutable std::mutex mutex_;
    std::vector<double> values_;
    std::atomic<int> unreadable_{0};
    std::atomic<double> countFrom_{0};
};
