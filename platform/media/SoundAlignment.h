#pragma once
// Where a player that paces by its pictures puts the sound. Sound stamped in step with the
// pictures plays at its own time. Sound whose stamps stray further than the tolerance from the
// pictures' clock (a sender whose sound clock runs ahead or behind, or jumped) is realigned once:
// from then on it plays at the clock's present plus the offset found, so it neither holds the
// pictures up nor goes silent, until its stamps stray again. Times are seconds of media.
namespace media {

class SoundAlignment {
public:
    explicit SoundAlignment(double tolerance) : tolerance_(tolerance) {}

    // The time on the pictures' clock at which sound stamped `time` plays, given the clock's
    // present `clockTime`: never more than the tolerance away from it.
    double place(double time, double clockTime);
    // Sound in step again (a new input, or sound that owns the clock).
    void reset() { offset_ = 0; }
    double offset() const { return offset_; }

private:
    const double tolerance_;
    double offset_ = 0;
};

}  // namespace media
