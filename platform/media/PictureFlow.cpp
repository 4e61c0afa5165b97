/*
 * Keeps a trimmed run of picture-count readings; moving() checks window coverage and gaps, then
 * interpolates counts at each second boundary through picturesAt().
 */
#include "platform/media/PictureFlow.h"

#include <cstddef>

namespace media {

namespace {

constexpr int kWindowSeconds = 5;
constexpr double kPicturesEachSecond = 5;
// Readings further apart than this leave the seconds between them unknown.
constexpr double kLongestReadingGap = 1.5;

}  // namespace

void PictureFlow::note(double time, uint64_t pictures) {
    // An earlier time or a lower count means a new counting run, whose readings would corrupt the
    // rates if mixed with old ones.
    if (!readings_.empty() && (time < readings_.back().time || pictures < readings_.back().pictures)) readings_.clear();
    readings_.push_back({time, pictures});
    // Keep one reading at or before the window's start.
    while (readings_.size() > 2 && readings_[1].time <= time - kWindowSeconds) readings_.pop_front();
}

double PictureFlow::picturesAt(double time) const {
    for (std::size_t i = 1; i < readings_.size(); ++i) {
        const auto& before = readings_[i - 1];
        const auto& after = readings_[i];
        if (time > after.time) continue;
        const double span = after.time - before.time;
        // A zero-length span takes the later reading; readings of 0 at 10 s and 10 at 11 s give 5
        // at 10.5 s.
        const double share = span > 0 ? (time - before.time) / span : 1;
        return double(before.pictures) + share * double(after.pictures - before.pictures);
    }
    return double(readings_.back().pictures);
}

bool PictureFlow::moving() const {
    if (readings_.size() < 2) return false;
    const double end = readings_.back().time;
    const double start = end - kWindowSeconds;
    if (readings_.front().time > start) return false;
    for (std::size_t i = 1; i < readings_.size(); ++i) {
        if (readings_[i].time > start && readings_[i].time - readings_[i - 1].time > kLongestReadingGap) return false;
    }
    for (int second = 0; second < kWindowSeconds; ++second) {
        if (picturesAt(start + second + 1) - picturesAt(start + second) < kPicturesEachSecond) return false;
    }
    return true;
}

}  // namespace media
