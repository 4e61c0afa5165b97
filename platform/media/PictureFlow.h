#pragma once
// Whether a picture keeps moving: readings of how many pictures a player or a view has shown so
// far, taken at times of one monotonic clock (seconds), judged over the last five seconds. A
// picture moves when each of those five seconds brought at least five new pictures; a first
// picture followed by nothing, a stall or a burst after a pause does not. Between two readings the
// count is taken to grow evenly, so readings should come at least once a second: a longer gap
// between readings inside the window counts as not moving.
#include <cstdint>
#include <deque>

namespace media {

class PictureFlow {
public:
    // The pictures shown so far, at a time; readings come in time order.
    void note(double time, uint64_t pictures);
    // At least five new pictures in each second of the five seconds before the last reading.
    bool moving() const;
    // Forgets every reading (a new player starts counting from zero).
    void reset() { readings_.clear(); }

private:
    struct Reading {
        double time;
        uint64_t pictures;
    };
    double picturesAt(double time) const;

    std::deque<Reading> readings_;
};

}  // namespace media
