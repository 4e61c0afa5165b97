#pragma once
// The monitor's WHEP playback of one camera's picture: the session into a WebRTC video view kept
// inside the picture view, a freeze watch that notices a picture that stopped moving, a delayed
// restart, and the failure run the distress report and the HLS valve tell about (its last reason,
// the give-ups counted under WebRTC, whether the report went out).
//
// It owns the session, the video view, the freeze timer and the failure run. It decides nothing
// about the screen: first frame, size, failure, freeze and alive marks go to the host, which
// gates and reacts. Main thread only; the screen inherits it, and every later step holds the
// screen weakly.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ScreenPart.h"

namespace base {
class Timer;
}
namespace ui {
class View;
}
class QZRtcSession;

class WatchWhepPlayer : public ui::ScreenPart<WatchWhepPlayer> {
public:
    class Host {
    public:
        virtual void whepFirstFrame() = 0;
        virtual void whepGotSize(double width, double height) = 0;
        virtual void whepFailed(const std::string& reason) = 0;
        // The freeze watch leaves the picture alone while this holds.
        virtual bool whepWatchPaused() const = 0;
        // The picture stopped moving for 4 s.
        virtual void whepFrozen() = 0;
        // The last frame arrived at this wall time.
        virtual void whepAlive(double wallTime) = 0;
        // The restart's wait is over; the host starts again if it still may.
        virtual void whepRestartDue() = 0;

    protected:
        ~Host() = default;
    };

    const std::shared_ptr<ui::View>& qzRtcVideoView() const { return videoView_; }

    // The failure run.
    const std::string& qzWhepFailReason() const { return failReason_; }
    int64_t qzWhepFailCount() const { return failCount_; }

protected:
    // `host` and `screen` are the screen that inherits this; the screen stops the session before it
    // goes, while the picture view the video view lies in is still whole.
    WatchWhepPlayer(Host& host, const ui::ViewController& screen);
    ~WatchWhepPlayer() = default;

    // Plays the address into the video view inside `pictureView`; a running session is left alone.
    void whepPlayInto(const std::string& address, const std::shared_ptr<ui::View>& pictureView, bool audioEnabled);
    void qzWhepStop();
    // Stops at once; 1 s later asks the host to start again.
    void qzWhepRestart();
    const std::shared_ptr<QZRtcSession>& qzWhep() const { return session_; }
    void setWhepAudioEnabled(bool enabled);
    // Records the failure and stops the session.
    void recordWhepFailure(const std::string& reason);
    void setWhepFailReason(std::string reason) { failReason_ = std::move(reason); }
    void setWhepFailCount(int64_t count) { failCount_ = count; }
    bool qzWhepDistressSent() const { return distressSent_; }
    void setWhepDistressSent(bool sent) { distressSent_ = sent; }
    // A picture or a transport change ends the run.
    void clearWhepFailureRun();

private:
    void armFreezeWatch();
    void qzWhepFreezeTick();

    Host& host_;
    std::shared_ptr<QZRtcSession> session_;
    std::shared_ptr<ui::View> videoView_;
    std::shared_ptr<base::Timer> freezeTimer_;
    std::string failReason_;
    int64_t failCount_ = 0;
    bool distressSent_ = false;
};
