#pragma once
// Plays a short sound file with a position, as the platform's file player does: duration, a
// current time that can be read and set, play, pause, stop, and a finish handler when playback
// reaches the end (the position then returns to 0). The file is decoded whole when the player is
// made; while playing, the sound goes to an AudioOutput at the pace of the process clock, driven
// by timers of the main run loop, so a player on the manual clock moves only as the test advances
// it. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/base/WeakCalls.h"
#include "platform/media/AudioFile.h"

namespace base {
class Timer;
}

namespace media {

class AudioOutput;

class FilePlayer : public std::enable_shared_from_this<FilePlayer>, public base::WeakCalls<FilePlayer> {
public:
    static constexpr double kPaceInterval = 0.02;
    using FinishHandler = std::function<void(bool successfully)>;

    // None, with the reason in `error`, when the file cannot be decoded.
    static std::shared_ptr<FilePlayer> withContentsOfFile(const std::string& path, std::string* error = nullptr);
    ~FilePlayer();
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    double duration() const { return pcm_.durationSeconds(); }
    double currentTime() const;
    // Kept within 0 and the duration.
    void setCurrentTime(double seconds);
    bool prepareToPlay() { return true; }
    // Plays from the current time; false at the end of the file.
    bool play();
    void pause();
    // Pauses; the position stays where it is.
    void stop();
    bool isPlaying() const { return playing_; }
    // Runs on the main queue when playback reaches the end of the file.
    void setFinishHandler(FinishHandler handler) { finishHandler_ = std::move(handler); }
    const std::shared_ptr<AudioOutput>& output() const { return output_; }
    const std::string& path() const { return path_; }

    FilePlayer(std::string path, PcmSamples pcm);

private:
    void halt();
    void pace();
    void reachedEnd();

    std::string path_;
    PcmSamples pcm_;
    std::shared_ptr<AudioOutput> output_;
    FinishHandler finishHandler_;
    bool playing_ = false;
    // While playing: the clock time and position at which playback last started.
    double startedAt_ = 0;
    double startPosition_ = 0;
    // While paused or stopped: the position.
    double position_ = 0;
    int64_t framesSent_ = 0;
    std::shared_ptr<base::Timer> paceTimer_;
    std::shared_ptr<base::Timer> endTimer_;
};

}  // namespace media
