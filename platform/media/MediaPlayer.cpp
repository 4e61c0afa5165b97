/*
 * Puts a player face on a PlaybackRun: create builds the player with its surface and 48 kHz stereo
 * output, then starts the run paused. Run events come back through note, which sets the status,
 * the error and the ended flag; play, pause, setMuted and currentTime pass straight to the run.
 * Periodic observers are repeating timers kept by token, and each fires only on progress. The
 * destructor invalidates them before stopping the run.
 */
#include "platform/media/MediaPlayer.h"

#include "platform/base/RunLoop.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/PcmFormat.h"
#include "platform/media/PlaybackRun.h"
#include "platform/media/RtmpPlayer.h"

namespace media {

namespace {

constexpr double kOutputSampleRate = 48000;
constexpr int kOutputChannels = 2;

}  // namespace

// open follows construction, once a shared_ptr owns the player; the calls that use run_ count on
// it having run.
std::shared_ptr<MediaPlayer> MediaPlayer::create(const std::string& url) {
    auto player = std::make_shared<MediaPlayer>(url);
    player->open();
    return player;
}

MediaPlayer::MediaPlayer(std::string url)
    : url_(std::move(url)),
      surface_(std::make_shared<VideoSurface>()),
      output_(std::make_shared<AudioOutput>(PcmFormat{kOutputSampleRate, kOutputChannels})) {}

MediaPlayer::~MediaPlayer() {
    for (auto& [token, timer] : observers_) timer->invalidate();
    if (run_) run_->stop();
}

void MediaPlayer::open() {
    PlaybackParams params;
    params.address = url_;
    params.startPaused = true;
    run_ = PlaybackRun::start(std::move(params), surface_, output_, weakly(&MediaPlayer::note));
}

void MediaPlayer::note(PlaybackEvent event, const std::string& message) {
    switch (event) {
        case PlaybackEvent::opened:
            status_ = Status::readyToPlay;
            break;
        // error_ is written before status_ turns failed, under the same mutex that error() takes,
        // so a caller that reads failed and then asks error() gets the message.
        case PlaybackEvent::failed: {
            std::lock_guard lock(errorMutex_);
            error_ = message;
            status_ = Status::failed;
            break;
        }
        case PlaybackEvent::finished:
            ended_ = true;
            break;
        default:
            break;
    }
}

void MediaPlayer::play() {
    playing_ = true;
    run_->setPaused(false);
}

void MediaPlayer::pause() {
    playing_ = false;
    run_->setPaused(true);
}

bool MediaPlayer::isPlaying() const { return playing_ && !ended_ && status_ != Status::failed; }

void MediaPlayer::setMuted(bool muted) {
    muted_ = muted;
    run_->setAudioEnabled(!muted);
}

double MediaPlayer::currentTime() const { return run_->position(); }

std::string MediaPlayer::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

MediaPlayer::TimeObserverToken MediaPlayer::addPeriodicTimeObserver(double interval, TimeObserver observer) {
    const TimeObserverToken token = nextToken_++;
    // A picture that stands still (a stalled stream, a playlist nobody adds to) is not playing,
    // whatever its sound does: the block hears only of a time that moved on since it last heard,
    // with a new picture when the media has pictures.
    struct Heard {
        double time = 0;
        uint64_t pictures = 0;
    };
    // Memory for one observer, shared by every firing of its timer; because it starts at time 0, a
    // time of 0 itself is never reported.
    auto heard = std::make_shared<Heard>();
    observers_[token] = scheduleTimer(interval, true, [observer = std::move(observer), heard](MediaPlayer& player) {
        const Heard now{player.currentTime(), player.surface_->frameCount()};
        // A picture count of 0 turns the picture test off, leaving time alone to decide. Example:
        // last heard 3.0 s at 90 pictures; 3.5 s at 90 pictures is skipped, while 3.5 s at 105
        // pictures is reported and remembered.
        const bool pictureStill = now.pictures > 0 && now.pictures == heard->pictures;
        if (!player.isPlaying() || now.time <= heard->time || pictureStill) return;
        *heard = now;
        observer(now.time);
    });
    return token;
}

void MediaPlayer::removeTimeObserver(TimeObserverToken token) {
    const auto found = observers_.find(token);
    if (found == observers_.end()) return;
    found->second->invalidate();
    observers_.erase(found);
}

}  // namespace media
