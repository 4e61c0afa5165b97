#pragma once
// The clock one playback paces its media by: when a decoded picture or sound is due on
// base::Clock, which late ones are skipped, and when the clock itself moves (a start, a break in the
// timestamps, a burst, delay kept for nothing, a pause). Times are seconds: media times as stamped,
// clock times of base::Clock. It decides only; the playing thread waits until what it says and
// presents. One thread.
//
// In a run with pictures the pictures own the clock and the sound is placed in step with them (see
// SoundAlignment); without, the sound owns it. A live run skips what comes out more than the late
// tolerance behind the clock, but never every picture: once none was shown for the tolerance, a
// late one is shown and the clock carries on from it; a file or playlist run instead holds its
// clock. A live clock starts from the newest media queued; when queued media runs more than
// `maxAhead` ahead (a burst) or it held delay for a whole window without needing it (see
// StandingDelay), it catches up (see CatchUpTimeline): pictures are shown a little faster, not
// jumped over, and only a backlog beyond what a catch-up can give up is jumped. Sound is handed
// over as it comes due, whatever its stamps' or the hand-over's jitter; the output never holds more
// than kMostSoundHeld, so that a catch-up (or a heap of late blocks) queues no delay behind it: only
// what a block would add beyond that bound is left out, from its start.
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/media/CatchUpTimeline.h"
#include "platform/media/SoundAlignment.h"
#include "platform/media/StandingDelay.h"

namespace media {

// Times of the newest packets queued (NaN before any): of any stream, and of the pictures. The
// last ones read, not the highest: timestamps that restart must not hold the clock.
struct NewestQueued {
    double media = std::nan("");
    double picture = std::nan("");
};

class PlaybackClock {
public:
    // A frame this far from where its predecessor ended marks a break in the timestamps (a source
    // that restarted its clock), not a stall.
    static constexpr double kTimestampJump = 3;
    // Sound goes to the output this far ahead of its time, as a device buffer would take it.
    static constexpr double kSoundLead = 0.05;
    // Seconds over which a live clock's delay behind its newest media is judged.
    static constexpr double kStandingDelayWindow = 1;
    // Most a live clock gives up by catching up; a backlog beyond the bound by more is jumped.
    static constexpr double kLongestCatchUp = 3;
    // A picture this late or less comes out on time, as far as the clock can tell.
    static constexpr double kSlightlyLate = 0.04;
    // Most sound the output holds: what is handed ahead of its time, a block, and room for stamps
    // and hand-overs that jitter (within a live output's queue).
    static constexpr double kMostSoundHeld = 0.15;

    PlaybackClock(bool live, double lateTolerance, double maxAhead);

    // A new input, starting at media time `origin` (NaN when unknown): the clock waits for its
    // first media.
    void begin(double origin);
    // A picture stream is decoded from now on; its pictures own the clock.
    void notePictureStream();
    // The input's streams ended.
    void endStreams();
    bool hasPictures() const { return hasPictures_; }

    // A packet of pictures (else of sound) is about to be decoded; `newest` is what was queued then.
    void notePacket(bool picture, const NewestQueued& newest);

    enum class Turn {
        now,      // present at once
        whenDue,  // present once the clock reaches dueAt() of its time
        skip,     // too late: leave it out
    };
    // Where a decoded picture stamped `time` goes (`timestampsJumped`: its stamp broke from its
    // predecessor's).
    Turn placePicture(double time, bool timestampsJumped);
    // The picture placed last was shown.
    void notePictureShown();
    // The media time at which decoded sound stamped `time` is handed to the output (dueAt() of it
    // is when), none when it is left out.
    std::optional<double> placeSound(double time, bool timestampsJumped);
    // Sound lasting `duration` is handed to the output now: the seconds at its start to leave out,
    // so that the output holds no more than kMostSoundHeld (all of it when none fits).
    double handOverSound(double duration);

    // The clock time at which media time `time` is due.
    double dueAt(double time) const { return timeline_.dueAt(time); }
    // A pause of `seconds`: everything not yet presented comes that much later.
    void hold(double seconds);
    // Seconds since the input's start at media time `time`, never below 0.
    double positionOf(double time) const { return std::max(0.0, time - origin_); }
    // No picture was shown for `seconds` in a run whose pictures had started.
    bool picturesStoodStillFor(double seconds) const;

private:
    bool isScheduled(double time, bool timestampsJumped);
    bool isPictureDue(double time);
    double soundDue(double time);
    double newestClockMedia() const { return hasPictures_ ? newest_.picture : newest_.media; }
    void restartAt(double time);
    void keepWithinMaxAhead();
    void dropStandingDelay(bool picture);

    const bool live_;
    const double lateTolerance_;
    const double maxAhead_;
    bool hasPictures_ = false;
    NewestQueued newest_;
    bool started_ = false;
    CatchUpTimeline timeline_;
    double soundPlaysUntil_ = 0;  // clock time the output runs out of the sound handed over
    StandingDelay standingDelay_{kStandingDelayWindow};
    SoundAlignment soundAlignment_;
    double origin_ = std::nan("");
    bool pictureShown_ = false;
    double lastPictureAt_ = 0;         // when the last picture was shown
    double lastPictureTime_ = 0;       // media time of the last picture placed
    double lastPictureDecodedAt_ = 0;  // and when
};

}  // namespace media
