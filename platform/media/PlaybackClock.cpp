#include "platform/media/PlaybackClock.h"

#include "platform/base/Clock.h"

namespace media {

PlaybackClock::PlaybackClock(bool live, double lateTolerance, double maxAhead)
    : live_(live), lateTolerance_(lateTolerance), maxAhead_(maxAhead), soundAlignment_(lateTolerance) {}

void PlaybackClock::begin(double origin) {
    hasPictures_ = false;
    newest_ = {};
    started_ = false;
    standingDelay_.reset();
    soundAlignment_.reset();
    origin_ = origin;
    pictureShown_ = false;
    soundPlaysUntil_ = 0;
}

void PlaybackClock::hold(double seconds) { timeline_.hold(seconds); }

void PlaybackClock::notePictureStream() { hasPictures_ = true; }

void PlaybackClock::endStreams() { hasPictures_ = false; }

void PlaybackClock::notePacket(bool picture, const NewestQueued& newest) {
    newest_ = newest;
    keepWithinMaxAhead();
    dropStandingDelay(picture);
}

PlaybackClock::Turn PlaybackClock::placePicture(double time, bool timestampsJumped) {
    lastPictureTime_ = time;
    lastPictureDecodedAt_ = base::Clock::now();
    if (!pictureShown_ || timestampsJumped) {
        // The first picture of a start shows at once, however late the sound's clock finds it (a
        // loaded machine decodes behind the sound): the clock follows it from here.
        restartAt(time);
        return Turn::now;
    }
    return isPictureDue(time) ? Turn::whenDue : Turn::skip;
}

void PlaybackClock::notePictureShown() {
    pictureShown_ = true;
    lastPictureAt_ = base::Clock::now();
}

std::optional<double> PlaybackClock::placeSound(double time, bool timestampsJumped) {
    double due = time;
    if (hasPictures_ && pictureShown_) {
        due = soundDue(time);
    } else {
        soundAlignment_.reset();
        if (!isScheduled(time, timestampsJumped)) return std::nullopt;
    }
    return due - kSoundLead;
}

// The output plays what it is handed back to back at its own pace, whatever the clock's. A clock
// catching up (or a heap of late blocks) hands sound over faster than it plays; queued, the surplus
// would stay behind the catch-up as delay. So what the output holds is bounded: the part of a
// block that lies beyond the bound is left out, its oldest sound first. A block that comes early
// or late by a jitter stays well within the bound and is played whole.
double PlaybackClock::handOverSound(double duration) {
    const double now = base::Clock::now();
    const double endsAt = std::max(soundPlaysUntil_, now) + duration;
    const double beyond = std::clamp(endsAt - (now + kMostSoundHeld), 0.0, duration);
    soundPlaysUntil_ = endsAt - beyond;
    return beyond;
}

bool PlaybackClock::picturesStoodStillFor(double seconds) const {
    return hasPictures_ && pictureShown_ && base::Clock::now() - lastPictureAt_ >= seconds;
}

// Whether sound that owns the clock (no picture shown yet) is to be presented, after setting the
// clock where it cannot follow: it starts at the first decoded media (playing as soon as something
// is decodable) and restarts at a break in the timestamps. Late sound is skipped by a live run,
// which carries on from the present; a file or playlist instead holds its clock while its input
// stalls.
bool PlaybackClock::isScheduled(double time, bool timestampsJumped) {
    const double now = base::Clock::now();
    if (!started_ || timestampsJumped) {
        restartAt(time);
        return true;
    }
    if (now - dueAt(time) <= lateTolerance_) return true;
    if (live_) return false;
    timeline_.setBase(now - time);
    return true;
}

// A picture in time is shown (once due). In a live run, one late because the pictures stood still
// (nothing came for a while) carries the clock on from it, so that what arrives after a gap is shown
// at its pace, not fast-forwarded; a file's own pace never moves its clock so. A picture late while pictures keep coming is skipped by a live run, but once
// none was shown for the tolerance the clock carries on from this one: a run whose pictures all
// come out late (sound that held the player up, a slow decoder) still shows them. A file or
// playlist holds its clock instead.
bool PlaybackClock::isPictureDue(double time) {
    const double now = base::Clock::now();
    const double late = now - dueAt(time);
    if (late <= lateTolerance_) {
        if (live_ && late > kSlightlyLate && now - lastPictureAt_ >= late) timeline_.setBase(now - time);
        return true;
    }
    if (live_ && now - lastPictureAt_ <= lateTolerance_) return false;
    timeline_.setBase(now - time);
    return true;
}

// Where sound goes in a run with pictures: in step with the pictures decoded (realigned once when
// its stamps stray from theirs), or with the clock while the pictures stand still. Sound the clock
// has moved away from (a jump, a late picture it followed) plays at once: it is neither waited for
// longer than the tolerance nor dropped.
double PlaybackClock::soundDue(double time) {
    const double now = base::Clock::now();
    const double clockTime = timeline_.mediaAt(now) + kSoundLead;
    const bool picturesFlow = now - lastPictureDecodedAt_ <= lateTolerance_;
    const double due = soundAlignment_.place(time, picturesFlow ? lastPictureTime_ : clockTime);
    return std::abs(due - clockTime) <= lateTolerance_ ? due : clockTime;
}

// A live clock starts from the newest media queued: what was read ahead of this (while the input
// was probed) plays out at once instead of being kept as delay.
void PlaybackClock::restartAt(double time) {
    started_ = true;
    const double newest = newestClockMedia();
    const bool behind = live_ && !std::isnan(newest) && newest > time && newest - time < kTimestampJump;
    timeline_.setBase(base::Clock::now() - (behind ? newest : time));
    standingDelay_.reset();
    if (std::isnan(origin_)) origin_ = time;
}

// A live input that delivered more than the most the player may hold (a burst) is caught up with
// until the backlog is back at that bound, the pictures in between shown a little faster; only a
// backlog too far beyond it for a catch-up is jumped, to the bound.
void PlaybackClock::keepWithinMaxAhead() {
    const double newest = newestClockMedia();
    if (!live_ || !started_ || std::isnan(newest)) return;
    const double now = base::Clock::now();
    // Judged on where the clock stands now: catch-ups still under way count as backlog, so that
    // bursts that keep coming cannot pile catch-up on catch-up beyond the longest.
    if (newest - timeline_.mediaAt(now) - maxAhead_ > kLongestCatchUp) {
        timeline_.setBase(now - (newest - maxAhead_));
        standingDelay_.reset();
        return;
    }
    const double excess = newest - (now - timeline_.base()) - maxAhead_;
    if (excess <= 0) return;
    timeline_.catchUp(excess, now);
    standingDelay_.reset();
}

// A live clock follows the newest media of its kind as it is read: delay it held for a whole window
// without needing it (left by a slow start or a burst) is caught up with, so the delay behind the
// source comes down to what the network and the decoder take.
void PlaybackClock::dropStandingDelay(bool picture) {
    const double newest = newestClockMedia();
    const bool clockKind = picture == hasPictures_;
    const bool ownsClock = !hasPictures_ || pictureShown_;
    if (!live_ || !started_ || !clockKind || !ownsClock || std::isnan(newest)) return;
    const double now = base::Clock::now();
    timeline_.catchUp(standingDelay_.note(now, newest - (now - timeline_.base())), now);
}

}  // namespace media
