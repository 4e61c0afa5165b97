#pragma once
// The system's picture in picture: a floating window that keeps playing a layer's content after
// the application's screen has gone. A controller is made on a content layer (a media player's
// layer, or a sample-buffer display layer with a playback delegate that tells the window what it
// plays). The application asks whether picture in picture is possible and asks it to start or to
// stop; the system answers through the delegate on the main run loop: it will start, it failed
// to start (with an error code), the person asked to return to the application (restore), and it
// stopped. The system side (supported, possible, how a start request is answered, the person's
// buttons on the window) is what tests drive.
//
// Main thread only.
#include <functional>
#include <memory>

#include "platform/base/WeakCalls.h"

namespace ui {

class Layer;
class PictureInPictureController;

class PictureInPictureControllerDelegate {
public:
    virtual ~PictureInPictureControllerDelegate() = default;
    virtual void willStart(PictureInPictureController& controller) {}
    virtual void failedToStart(PictureInPictureController& controller, long errorCode) {}
    // The person pressed the window's return button; call completion(true) once the interface is back.
    virtual void restoreUserInterface(PictureInPictureController& controller, std::function<void(bool)> completion) {
        completion(true);
    }
    virtual void didStop(PictureInPictureController& controller) {}
};

// What the window asks of sample-buffer content.
class PictureInPictureSampleBufferPlaybackDelegate {
public:
    struct TimeRange {
        double start = 0;
        double duration = 0;  // infinity: live content
    };
    virtual ~PictureInPictureSampleBufferPlaybackDelegate() = default;
    virtual TimeRange timeRangeForPlayback(PictureInPictureController& controller) = 0;
    virtual bool isPlaybackPaused(PictureInPictureController& controller) = 0;
};

class PictureInPictureController : public std::enable_shared_from_this<PictureInPictureController>,
                                   public base::WeakCalls<PictureInPictureController> {
public:
    // How the system answers a start request.
    enum class StartAnswer { starts, fails, silent };

    // Whether the device offers picture in picture at all.
    static bool isPictureInPictureSupported();

    // On a media player's layer.
    static std::shared_ptr<PictureInPictureController> withPlayerLayer(std::shared_ptr<Layer> layer);
    // On a sample-buffer display layer whose playback the delegate (held weakly) describes.
    static std::shared_ptr<PictureInPictureController> withSampleBufferLayer(
        std::shared_ptr<Layer> layer, std::weak_ptr<PictureInPictureSampleBufferPlaybackDelegate> playbackDelegate);

    PictureInPictureController(const PictureInPictureController&) = delete;
    PictureInPictureController& operator=(const PictureInPictureController&) = delete;

    // Held weakly.
    void setDelegate(std::weak_ptr<PictureInPictureControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::weak_ptr<PictureInPictureSampleBufferPlaybackDelegate> playbackDelegate() const { return playbackDelegate_; }

    bool isPictureInPicturePossible() const;
    bool isPictureInPictureActive() const { return active_; }
    void startPictureInPicture();
    void stopPictureInPicture();
    int startRequests() const { return startRequests_; }

    // ---- The system side ----
    static void setSupported(bool supported);
    static void setPossible(bool possible);
    static void setStartAnswer(StartAnswer answer, long errorCode = 0);
    // The person presses the window's return button: restore, then the window stops.
    void personRequestsReturn();
    // The person closes the window.
    void personCloses();
    // Supported, possible, starting.
    static void resetForTesting();

private:
    PictureInPictureController(std::shared_ptr<Layer> layer,
                               std::weak_ptr<PictureInPictureSampleBufferPlaybackDelegate> playbackDelegate);
    void finishStop();

    std::shared_ptr<Layer> layer_;
    std::weak_ptr<PictureInPictureSampleBufferPlaybackDelegate> playbackDelegate_;
    std::weak_ptr<PictureInPictureControllerDelegate> delegate_;
    bool active_ = false;
    int startRequests_ = 0;
};

}  // namespace ui
