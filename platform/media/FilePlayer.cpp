/*
 * The position is kept in position_ while paused and worked out from the process clock since
 * startedAt_ while playing. Play sets two main-run-loop timers: one every kPaceInterval that hands
 * the output the sound up to the current position, and one at the remaining duration that ends
 * playback; halt invalidates both and is the only place playing_ becomes false.
 */
#include "platform/media/FilePlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioOutput.h"

namespace media {

std::shared_ptr<FilePlayer> FilePlayer::withContentsOfFile(const std::string& path, std::string* error) {
    auto pcm = AudioFile::read(path, error);
    if (!pcm) return nullptr;
    return std::make_shared<FilePlayer>(path, std::move(*pcm));
}

FilePlayer::FilePlayer(std::string path, PcmSamples pcm)
    : path_(std::move(path)),
      pcm_(std::move(pcm)),
      output_(std::make_shared<AudioOutput>(PcmFormat{pcm_.sampleRate, pcm_.channels})) {}

FilePlayer::~FilePlayer() { halt(); }

double FilePlayer::currentTime() const {
    if (!playing_) return position_;
    // Clamped to the duration, e.g. a play from 2.0 s of a 3.0 s file read 1.5 s later gives 3.0,
    // not 3.5.
    return std::min(startPosition_ + (base::Clock::now() - startedAt_), duration());
}

void FilePlayer::setCurrentTime(double seconds) {
    const double position = std::clamp(seconds, 0.0, duration());
    if (!playing_) {
        position_ = position;
        return;
    }
    // Pausing and playing again sends the sound up to the old position and restarts both timers
    // from the new one.
    pause();
    position_ = position;
    play();
}

bool FilePlayer::play() {
    if (playing_) return true;
    if (position_ >= duration()) return false;
    playing_ = true;
    startedAt_ = base::Clock::now();
    startPosition_ = position_;
    // Sound before the position counts as sent, e.g. 1.5 s at 44100 Hz starts at frame 66150.
    framesSent_ = int64_t(std::floor(position_ * pcm_.sampleRate));
    paceTimer_ = scheduleTimer(kPaceInterval, true, &FilePlayer::pace);
    endTimer_ = scheduleTimer(duration() - position_, false, &FilePlayer::reachedEnd);
    return true;
}

void FilePlayer::pause() {
    if (!playing_) return;
    // Sends the sound up to now before the position is frozen.
    pace();
    position_ = currentTime();
    halt();
}

void FilePlayer::stop() { pause(); }

void FilePlayer::halt() {
    playing_ = false;
    if (paceTimer_) paceTimer_->invalidate();
    if (endTimer_) endTimer_->invalidate();
    paceTimer_.reset();
    endTimer_.reset();
}

// Hands the output the sound between what it has and the current position.
void FilePlayer::pace() {
    const int64_t until = std::min(int64_t(std::floor(currentTime() * pcm_.sampleRate)), pcm_.frameCount());
    if (until <= framesSent_) return;
    const auto channels = size_t(pcm_.channels);
    // Samples are interleaved, so frame offsets and counts are multiplied by the channel count.
    output_->play(std::span<const int16_t>(pcm_.samples.data() + size_t(framesSent_) * channels,
                                           size_t(until - framesSent_) * channels));
    framesSent_ = until;
}

void FilePlayer::reachedEnd() {
    pace();
    halt();
    position_ = 0;
    onNextTurn([](FilePlayer& self) {
        if (self.finishHandler_) self.finishHandler_(true);
    });
}

}  // namespace media
