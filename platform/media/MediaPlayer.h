#pragma once
// The media player for HLS playlists and movie files: made for an address (an "http(s)://"
// playlist or a file path), it opens the input at once, is ready to play (or failed, with the
// reason) once the input is open, and plays after `play` until `pause`, at the pace of the
// process clock. It shows its pictures in a VideoSurface, plays its sound into its own
// AudioOutput (48 kHz stereo) unless muted, and tells periodic time observers the current time on
// the main run loop while its picture runs. It is the live player's reading and decoding core (see
// PlaybackRun) with a file player's face; a playlist that ends, or a file played to its end,
// leaves the player paused on its last picture.
//
// Make it, add and remove observers, and release it on the main thread; the other calls are
// safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/WeakCalls.h"

namespace base {
class Timer;
}

namespace media {

class AudioOutput;
class PlaybackRun;
class VideoSurface;
enum class PlaybackEvent;

class MediaPlayer : public std::enable_shared_from_this<MediaPlayer>, public base::WeakCalls<MediaPlayer> {
public:
    enum class Status { unknown, readyToPlay, failed };
    using TimeObserverToken = uint64_t;
    using TimeObserver = std::function<void(double currentTime)>;

    static std::shared_ptr<MediaPlayer> create(const std::string& url);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    const std::string& url() const { return url_; }
    void play();
    void pause();
    // Playing, as opposed to paused, ended or failed.
    bool isPlaying() const;
    void setMuted(bool muted);
    bool isMuted() const { return muted_; }
    // Seconds since the start of the media; held while paused.
    double currentTime() const;

    Status status() const { return status_; }
    // Why the player failed; empty otherwise.
    std::string error() const;

    // The block runs every `interval` seconds of the main run loop's clock while the player
    // plays, with the current time, when that time and the picture (if the media has pictures)
    // moved on since the block's last run: a stalled input calls it no more. The token removes it.
    TimeObserverToken addPeriodicTimeObserver(double interval, TimeObserver observer);
    void removeTimeObserver(TimeObserverToken token);

    const std::shared_ptr<VideoSurface>& surface() const { return surface_; }
    const std::shared_ptr<AudioOutput>& audioOutput() const { return output_; }

    explicit MediaPlayer(std::string url);

private:
    void open();
    void note(PlaybackEvent event, const std::string& message);

    const std::string url_;
    const std::shared_ptr<VideoSurface> surface_;
    const std::shared_ptr<AudioOutput> output_;
    std::shared_ptr<PlaybackRun> run_;
    std::atomic<Status> status_{Status::unknown};
    std::atomic<bool> playing_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> muted_{false};
    mutable std::mutex errorMutex_;
    std::string error_;
    std::map<TimeObserverToken, std::shared_ptr<base::Timer>> observers_;
    TimeObserverToken nextToken_ = 1;
};

}  // namespace media
