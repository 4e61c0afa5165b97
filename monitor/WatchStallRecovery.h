#pragma once
// Stall recovery of the monitor's picture, whatever transport plays it. A stall signal arms one
// deadline; when it fires and the picture was not alive within 2 s the host restarts its
// transport, at most twice per run and 9 s apart, and the third firing (or a first firing when
// nothing ever played) makes the host give up. A live signal cancels the run.
//
// It owns the stall timer, the attempt count and the alive mark. The alive mark may be set from a
// player's thread; everything else is main-thread only. The screen inherits it, and its timers
// hold the screen weakly, so nothing runs after the screen is gone. Not for deciding what the
// person sees: that stays with the screen.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ui/ScreenPart.h"

namespace base {
class Timer;
}

class WatchStallRecovery : public ui::ScreenPart<WatchStallRecovery> {
public:
    // The screen's side of the ladder.
    class Host {
    public:
        // Picture in picture, the background, the camera-in-background plate or a screen out of
        // its window freeze the ladder: no deadline is armed and a firing one does nothing.
        virtual bool stallRecoveryFrozen() const = 0;
        // Some transport has shown a picture on this screen.
        virtual bool stallHasPlayed() const = 0;
        // Restart the transport in use, keeping the last picture where it can.
        virtual void stallRestart() = 0;
        // Hide the picture and offer Reconnect; the attempt count is already back at 0.
        virtual void stallGiveUp() = 0;

    protected:
        ~Host() = default;
    };

protected:
    // `host` and `screen` are the screen that inherits this.
    WatchStallRecovery(Host& host, const ui::ViewController& screen);
    ~WatchStallRecovery();

    // A pending deadline is never pushed back.
    void qzArmStallDeadline(double seconds);
    // Drops a pending deadline or re-check and starts the next run from zero.
    void qzCancelStallRecovery();
    int64_t qzStallAttempt() const { return attempt_; }

    // Any thread.
    void markPictureAlive(double wallTime) { lastAliveTs_ = wallTime; }
    double qzLastAliveTs() const { return lastAliveTs_; }
    bool stallPending() const { return timer_ != nullptr; }
    void setStallAttempt(int64_t attempt) { attempt_ = attempt; }

private:
    // The step run when the deadline or re-check fires.
    void qzStallFire();
    void schedule(double seconds);
    void giveUp();

    Host& host_;
    std::shared_ptr<base::Timer> timer_;
    int64_t attempt_ = 0;
    std::atomic<double> lastAliveTs_{0};
};
