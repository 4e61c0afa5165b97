#pragma once
// What a PulseAudio source hears, recorded on a thread of its own with the time each sample was
// heard (steady clock), and the moments loud bursts begin in it. Each fragment's arrival less the
// samples before it bounds when the first sample was heard; the earliest such bound over the
// recording is taken, so the times carry the least delay the server showed. Header only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/PulseStream.h"

class HeardBursts {
public:
    explicit HeardBursts(std::string source) : source_(std::move(source)) {
        thread_ = std::thread([this] { record(); });
    }
    ~HeardBursts() { stop(); }
    HeardBursts(const HeardBursts&) = delete;
    HeardBursts& operator=(const HeardBursts&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Steady-clock seconds at which a burst began: loud after at least `quiet` seconds of quiet.
    // Loud is a tenth of the loudest 5 ms heard.
    std::vector<double> onsets(double quiet) const {
        std::lock_guard lock(mutex_);
        constexpr size_t kWindow = size_t(kRate / 200);
        std::vector<double> levels;
        for (size_t at = 0; at + kWindow <= samples_.size(); at += kWindow) {
            double sum = 0;
            for (size_t i = at; i < at + kWindow; ++i) sum += double(samples_[i]) * samples_[i];
            levels.push_back(std::sqrt(sum / kWindow));
        }
        const double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
        std::vector<double> found;
        if (loudest < 0.01) return found;
        const auto quietWindows = size_t(quiet * 200);
        size_t quietFor = quietWindows;
        for (size_t index = 0; index < levels.size(); ++index) {
            if (levels[index] < loudest / 10) {
                ++quietFor;
                continue;
            }
            if (quietFor >= quietWindows) found.push_back(firstHeardAt_ + double(index * kWindow) / kRate);
            quietFor = 0;
        }
        return found;
    }

private:
    static constexpr double kRate = media::PulseStream::kRecordingRate;

    void record() {
        std::string error;
        auto stream = media::PulseStream::openRecording(source_, &error, &stopping_);
        if (!stream) return;
        std::vector<float> fragment(size_t(kRate / 100));
        while (!stopping_ && stream->read(fragment, &error)) {
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            std::lock_guard lock(mutex_);
            samples_.insert(samples_.end(), fragment.begin(), fragment.end());
            firstHeardAt_ = std::min(firstHeardAt_, now - double(samples_.size()) / kRate);
        }
    }

    const std::string source_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<float> samples_;
    double firstHeardAt_ = std::numeric_limits<double>::infinity();
    std::thread thread_;
};

// For each burst heard at the start, the delay to the first burst heard at the end within
// `within` seconds after it.
inline std::vector<double> burstDelays(const std::vector<double>& starts, const std::vector<double>& ends, double within) {
    std::vector<double> delays;
    for (double start : starts) {
        const auto end = std::upper_bound(ends.begin(), ends.end(), start);
        if (end != ends.end() && *end - start < within) delays.push_back(*end - start);
    }
    return delays;
}
