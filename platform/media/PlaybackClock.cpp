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
}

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
    if (now - (clockBase_ + time) <= lateTolerance_) return true;
    if (live_) return false;
    clockBase_ = now - time;
    return true;
}

// A picture in time is shown (once due). A late one is skipped by a live run while pictures keep
// coming, but once none was shown for the tolerance the clock carries on from this one: a run whose
// pictures all come out late (sound that held the player up, a slow decoder) still shows them. A
// file or playlist holds its clock instead.
bool PlaybackClock::isPictureDue(double time) {
    const double now = base::Clock::now();
    if (now - (clockBase_ + time) <= lateTolerance_) return true;
    if (live_ && now - lastPictureAt_ <= lateTolerance_) return false;
    clockBase_ = now - time;
    return true;
}

// Where sound goes in a run with pictures: in step with the pictures decoded (realigned once when
// its stamps stray from theirs), or with the clock while the pictures stand still. Sound the clock
// has moved away from (a jump, a late picture it followed) plays at once: it is neither waited for
// longer than the tolerance nor dropped.
double PlaybackClock::soundDue(double time) {
    const double now = base::Clock::now();
    const double clockTime = now - clockBase_ + kSoundLead;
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
    clockBase_ = base::Clock::now() - (behind ? newest : time);
    standingDelay_.reset();
    if (std::isnan(origin_)) origin_ = time;
}

// A live input that delivered more than the most the player may hold jumps the clock to its newest
// media; the pictures in between come out too late and are skipped.
void PlaybackClock::keepWithinMaxAhead() {
    const double newest = newestClockMedia();
    if (!live_ || !started_ || std::isnan(newest)) return;
    const double clockTime = base::Clock::now() - clockBase_;
    if (newest - clockTime > maxAhead_) {
        clockBase_ = base::Clock::now() - newest;
        standingDelay_.reset();
    }
}

// A live clock follows the newest media of its kind as it is read: delay it held for a whole window
// without needing it (left by a slow start or a burst) is given up, so the delay behind the source
// comes down to what the network and the decoder take.
void PlaybackClock::dropStandingDelay(bool picture) {
    const double newest = newestClockMedia();
    const bool clockKind = picture == hasPictures_;
    const bool ownsClock = !hasPictures_ || pictureShown_;
    if (!live_ || !started_ || !clockKind || !ownsClock || std::isnan(newest)) return;
    const double now = base::Clock::now();
    clockBase_ -= standingDelay_.note(now, newest - (now - clockBase_));
}

}  // namespace media
