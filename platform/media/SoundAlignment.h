#pragma once
// Where a player that paces by its pictures puts the sound. Sound stamped in step with the
// pictures plays at its own time. Sound whose stamps stray further than the tolerance from the
// pictures' (a sender whose sound clock runs ahead or behind, or jumped) is realigned once: from
// then on it plays at its stamps plus the offset found, so it neither holds the pictures up nor
// goes silent, until its stamps stray again. Times are seconds of media.
namespace media {

class SoundAlignment {
public:
    explicit SoundAlignment(double tolerance) : tolerance_(tolerance) {}

    // The time at which sound stamped `time` plays, given where the pictures are (`reference`,
    // the stamp of the picture decoded last, or the clock's present while they stand still):
    // never more than the tolerance away from it.
    double place(double time, double reference);
    // Sound in step again (a new input, or sound that owns the clock).
    void reset() { offset_ = 0; }
    double offset() const { return offset_; }

private:
    const double tolerance_;
    double offset_ = 0;
};

}  // namespace media
