#pragma once
// The live player the monitor plays an RTMP (or any FFmpeg-readable live) address with. It reads
// and decodes on a thread of its own, keeps the last decoded BGRA picture in its surface for the
// screen to draw, plays the sound into the audio output, and tells its delegate what happens by
// numbered events with a message, on the player's own thread.
//
// The screen holds the player as this interface so that tests can put a scripted player in its
// place; `RtmpPlayer::create()` makes the real one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace media {

class PixelBuffer;
class RtmpPlayer;

// Event codes. 1102 and 1104 are the two the screen tells apart; the others only say why the
// player is not (or no longer) showing live media.
enum RtmpPlayerEvent : int {
    kRtmpPlayerConnecting = 1101,    // opening the input address
    kRtmpPlayerPlaying = 1102,       // media actually plays, after every start or recovery
    kRtmpPlayerBuffering = 1103,     // waiting for data after playing
    kRtmpPlayerVideoSize = 1104,     // the picture size became known or changed ("WxH")
    kRtmpPlayerReconnecting = 1105,  // the input was lost; reconnecting after the reconnect wait
    kRtmpPlayerError = 1106,         // opening or reading failed (message: the reason)
    kRtmpPlayerEndOfStream = 1107,   // the input ended
    kRtmpPlayerStopped = 1108,       // stopped by `stop`
};

class RtmpPlayerDelegate {
public:
    virtual ~RtmpPlayerDelegate() = default;
    // Called on the player's thread.
    virtual void onEventCallback(RtmpPlayer& player, int event, const std::string& message) {}
};

// The last decoded picture, shared between the reading thread and the screen. Thread-safe.
class VideoSurface {
public:
    std::shared_ptr<PixelBuffer> lastFrame() const;
    // Pictures put since creation (never reset by clear).
    uint64_t frameCount() const { return frames_.load(); }
    // Blocks until more than `seen` pictures have been put, or for at most `seconds`; the count then.
    uint64_t waitForFrameAfter(uint64_t seen, double seconds) const;
    void put(std::shared_ptr<PixelBuffer> frame);
    void clear();
    // Called on the putting thread after each put and clear: what shows the picture draws it again.
    void setChangeObserver(std::function<void()> observer);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable put_;
    std::shared_ptr<PixelBuffer> last_;
    std::atomic<uint64_t> frames_{0};
    std::shared_ptr<const std::function<void()>> observer_;
};

class RtmpPlayer {
public:
    static std::shared_ptr<RtmpPlayer> create();
    virtual ~RtmpPlayer() = default;

    virtual std::shared_ptr<VideoSurface> surface() const = 0;
    // Held weakly.
    virtual void setDelegate(std::weak_ptr<RtmpPlayerDelegate> delegate) = 0;
    // 1 is aspect fit, the only mode the screen asks for.
    virtual void setContentMode(int mode) = 0;
    virtual void setBufferTimeMs(int ms) = 0;
    virtual void setMaxBufferTimeMs(int ms) = 0;
    virtual void setAutoReconnectWaitMs(int ms) = 0;
    virtual void setConnectWaitMs(int ms) = 0;
    virtual void setInputAddress(const std::string& address) = 0;
    virtual std::string inputAddress() const = 0;
    virtual void setAudioEnabled(bool enabled) = 0;
    // 0 silent .. 1 full.
    virtual void setVolume(float volume) = 0;

    // Starts reading the current input address (a running player restarts).
    virtual void start() = 0;
    // Stops reading; `clearPicture` NO keeps the last picture in the surface.
    virtual void stop(bool clearPicture = true) = 0;
    virtual bool isRunning() const = 0;
};

}  // namespace media
