#pragma once
// One playback of one input, from opening it to stopping: the demux and decode core that both the
// live player and the media player are faces of. A reading thread opens the input (FFmpeg; host
// names under ".localhost" go to loopback; its playlist text bounded, see BoundedFetch) and queues
// its packets; a playing thread decodes them,
// paces the pictures and the sound by their timestamps against a clock started at the first
// decoded media, puts each picture (BGRA) into the surface and hands the sound to the audio
// output. What happens is reported as events on those two threads.
//
// Pacing (see PlaybackClock): in a run with pictures the pictures own the clock, and sound stamped more than
// `lateTolerance` away from it is realigned to the clock's present (see SoundAlignment), so sound
// stamped out of step with the pictures neither holds them up nor goes silent. A live run skips a picture that comes out more than `lateTolerance` behind
// the clock (after a stall the stream carries on from the present instead of fast-forwarding),
// but never every picture: once none was shown for `lateTolerance`, a late one is shown and the
// clock carries on from it; so does a picture that comes late because nothing came for a while,
// so what arrives after a gap is shown at its pace. When queued media runs more than `maxAhead`
// ahead of the clock (a burst from the server) the clock catches up, running a little faster
// until it is back within that bound (only a backlog far beyond it is jumped); a live clock also
// starts from the newest media queued, so what was read while the input was probed is not kept
// as delay, and catches up whenever nine in ten of a second's packets came ahead of it: a slow
// start or a burst leaves no lasting delay. Sound is never handed to the output faster than it
// plays. A file or playlist run instead holds its clock while its input stalls. A break in the
// timestamps restarts the clock.
//
// A live run reopens its input after the reconnect wait whenever it fails or ends; a file or
// playlist run ends when its media has been presented. The threads pace against base::Clock,
// waking at least every few milliseconds of real time to look at it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace media {

class AudioOutput;
class VideoSurface;

enum class PlaybackEvent {
    opening,      // about to open the input
    opened,       // the input is open
    playing,      // the first picture after an open or a starved spell was shown
    pictureSize,  // message "WxH": the first picture after an open, or a picture of another size
    starved,      // playing, but no media arrived for `starvedAfter`, or no picture was shown
                  // for `pictureStalledAfter` in a run with pictures
    failed,       // message: why opening or reading failed
    ended,        // the input ended (a live run reopens it)
    reconnecting, // a live run waits the reconnect wait, then opens again
    finished,     // a run that does not reopen has presented all its media, or could not open
    stopped,      // stop() was called; the last event of the run
};

struct PlaybackParams {
    std::string address;  // file path, "file:" or network address
    bool live = false;
    double connectWait = 0;
    double reconnectWait = 4;
    double lateTolerance = 0.5;
    double maxAhead = 0.5;
    double starvedAfter = 1;
    // 0: a run whose media keeps arriving is never starved, however long its picture stands still.
    double pictureStalledAfter = 0;
    // Longest an open or a read may block before it counts as failed.
    double networkTimeout = 10;
    bool startPaused = false;
    bool audioEnabled = true;
};

class PlaybackRun {
public:
    using EventHandler = std::function<void(PlaybackEvent event, const std::string& message)>;

    // Starts both threads at once. `output` may be null (no sound is played then).
    static std::shared_ptr<PlaybackRun> start(PlaybackParams params, std::shared_ptr<VideoSurface> surface,
                                              std::shared_ptr<AudioOutput> output, EventHandler handler);
    // Stops the run.
    ~PlaybackRun();
    PlaybackRun(const PlaybackRun&) = delete;
    PlaybackRun& operator=(const PlaybackRun&) = delete;

    // Interrupts a blocked open or read and waits for both threads (unless called on one of them)
    // for at most half a second, letting go of one that takes longer, then reports `stopped`. No
    // other event comes after it returns. Idempotent.
    void stop();
    void setPaused(bool paused);
    // Sound is decoded either way; only enabled sound reaches the output.
    void setAudioEnabled(bool enabled);
    // Seconds of media presented since the input's start; held while paused.
    double position() const;
    // Neither stopped nor finished.
    bool isActive() const;

    struct State;
    explicit PlaybackRun(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

}  // namespace media
