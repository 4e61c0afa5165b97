/*
 * Keeps the player's settings under one mutex, turns them into a live PlaybackRun's parameters at
 * each start, and passes what the run reports on to a weakly held delegate as RtmpPlayer's
 * numbered events. Every start first stops the run before it, keeping the picture. The surface and
 * the audio output are made once and handed to each run, so the last picture and the volume carry
 * over from one run to the next. The run is taken out of `run_` under the lock but stopped outside
 * it, since the run's threads call deliver, which takes the same lock.
 */
#include "platform/media/FfmpegRtmpPlayer.h"

#include "platform/media/AudioOutput.h"
#include "platform/media/PcmFormat.h"
#include "platform/media/PlaybackRun.h"

namespace media {

namespace {

constexpr double kOutputSampleRate = 48000;
constexpr int kOutputChannels = 2;
// A live picture standing still this long while the stream plays counts as starved, as a freeze.
constexpr double kPictureStalledAfter = 4;

// The numbered event for what a run reports; 0 for what the screen is not told.
int eventCode(PlaybackEvent event) {
    // Opened and finished map to 0, which deliver drops, so the delegate never hears of them.
    switch (event) {
        case PlaybackEvent::opening: return kRtmpPlayerConnecting;
        case PlaybackEvent::playing: return kRtmpPlayerPlaying;
        case PlaybackEvent::pictureSize: return kRtmpPlayerVideoSize;
        case PlaybackEvent::starved: return kRtmpPlayerBuffering;
        case PlaybackEvent::failed: return kRtmpPlayerError;
        case PlaybackEvent::ended: return kRtmpPlayerEndOfStream;
        case PlaybackEvent::reconnecting: return kRtmpPlayerReconnecting;
        case PlaybackEvent::stopped: return kRtmpPlayerStopped;
        case PlaybackEvent::opened:
        case PlaybackEvent::finished: return 0;
    }
    // Reached only for a value outside the enumerators; it is dropped like the unreported ones.
    return 0;
}

}  // namespace

FfmpegRtmpPlayer::FfmpegRtmpPlayer()
    : surface_(std::make_shared<VideoSurface>()),
      output_(std::make_shared<AudioOutput>(PcmFormat{kOutputSampleRate, kOutputChannels}, SoundWait::live)) {}

FfmpegRtmpPlayer::~FfmpegRtmpPlayer() {
    std::shared_ptr<PlaybackRun> run;
    {
        std::lock_guard lock(mutex_);
        run = std::move(run_);
    }
    if (run) run->stop();
}

void FfmpegRtmpPlayer::setDelegate(std::weak_ptr<RtmpPlayerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void FfmpegRtmpPlayer::setContentMode(int mode) {
    std::lock_guard lock(mutex_);
    contentMode_ = mode;
}

int FfmpegRtmpPlayer::contentMode() const {
    std::lock_guard lock(mutex_);
    return contentMode_;
}

void FfmpegRtmpPlayer::setBufferTimeMs(int ms) {
    std::lock_guard lock(mutex_);
    bufferTimeMs_ = ms;
}

void FfmpegRtmpPlayer::setMaxBufferTimeMs(int ms) {
    std::lock_guard lock(mutex_);
    maxBufferTimeMs_ = ms;
}

void FfmpegRtmpPlayer::setAutoReconnectWaitMs(int ms) {
    std::lock_guard lock(mutex_);
    reconnectWaitMs_ = ms;
}

void FfmpegRtmpPlayer::setConnectWaitMs(int ms) {
    std::lock_guard lock(mutex_);
    connectWaitMs_ = ms;
}

void FfmpegRtmpPlayer::setNetworkTimeoutMs(int ms) {
    std::lock_guard lock(mutex_);
    networkTimeoutMs_ = ms;
}

void FfmpegRtmpPlayer::setInputAddress(const std::string& address) {
    std::lock_guard lock(mutex_);
    address_ = address;
}

std::string FfmpegRtmpPlayer::inputAddress() const {
    std::lock_guard lock(mutex_);
    return address_;
}

void FfmpegRtmpPlayer::setAudioEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    audioEnabled_ = enabled;
    if (run_) run_->setAudioEnabled(enabled);
}

void FfmpegRtmpPlayer::setVolume(float volume) { output_->setVolume(volume); }

void FfmpegRtmpPlayer::start() {
    // Ends any earlier run without clearing the surface, so its last picture stays until the new
    // run draws.
    stop(false);
    PlaybackParams params;
    {
        std::lock_guard lock(mutex_);
        params.address = address_;
        params.live = true;
        // Millisecond settings become seconds, e.g. a buffer time of 500 becomes a late tolerance
        // of 0.5.
        params.connectWait = connectWaitMs_ / 1000.0;
        params.reconnectWait = reconnectWaitMs_ / 1000.0;
        params.lateTolerance = bufferTimeMs_ / 1000.0;
        params.maxAhead = maxBufferTimeMs_ / 1000.0;
        params.pictureStalledAfter = kPictureStalledAfter;
        params.networkTimeout = networkTimeoutMs_ / 1000.0;
        params.audioEnabled = audioEnabled_;
    }
    // The run is stored only after it is made; a stop from another thread in between finds no run
    // to stop.
    auto run = PlaybackRun::start(std::move(params), surface_, output_, weakly(&FfmpegRtmpPlayer::deliver));
    std::lock_guard lock(mutex_);
    run->setAudioEnabled(audioEnabled_);  // a switch made while the run was being made
    run_ = std::move(run);
}

void FfmpegRtmpPlayer::stop(bool clearPicture) {
    std::shared_ptr<PlaybackRun> run;
    {
        std::lock_guard lock(mutex_);
        run = std::move(run_);
    }
    if (run) run->stop();
    // Start passes false here; other callers clear by default.
    if (clearPicture) surface_->clear();
}

bool FfmpegRtmpPlayer::isRunning() const {
    std::lock_guard lock(mutex_);
    return run_ && run_->isActive();
}

void FfmpegRtmpPlayer::deliver(PlaybackEvent event, const std::string& message) {
    const int code = eventCode(event);
    if (code == 0) return;
    std::shared_ptr<RtmpPlayerDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_.lock();
    }
    // The delegate is called after the lock is released, so from within the callback it may call
    // the player's setters, which take the same non-recursive mutex.
    if (delegate) delegate->onEventCallback(*this, code, message);
}

}  // namespace media
