/*
 * Runs the stall ladder on the main thread: an armed deadline calls qzStallFire, which does one of
 * three things. It resets when the picture was alive recently, gives up, or asks the host to
 * restart and arms a 9 s re-check. The attempt count goes back to zero only on an alive skip, a
 * give-up or a cancel, so re-checks climb it: the first firing makes it 1, the second 2, and the
 * third makes it 3, which is over the limit.
 */
#include "monitor/WatchStallRecovery.h"

#include <string>

#include "core/QZDiagnostics.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"

namespace {

constexpr double kAliveWindow = 2;
constexpr int64_t kMaxRestarts = 2;
constexpr double kRecheck = 9;

}  // namespace

WatchStallRecovery::WatchStallRecovery(Host& host, const ui::ViewController& screen)
    : ScreenPart(screen), host_(host) {}

WatchStallRecovery::~WatchStallRecovery() {
    if (timer_) timer_->invalidate();
}

void WatchStallRecovery::qzArmStallDeadline(double seconds) {
    // A re-check that is running also counts as pending, so a new stall signal during one neither
    // shortens it nor restarts it.
    if (timer_ || host_.stallRecoveryFrozen()) return;
    schedule(seconds);
}

void WatchStallRecovery::qzCancelStallRecovery() {
    base::Timer::cancel(timer_);
    attempt_ = 0;
}

void WatchStallRecovery::qzStallFire() {
    if (host_.stallRecoveryFrozen()) return;
    // lastAliveTs_ starts at 0, so a picture that was never marked alive never takes this skip.
    if (base::Clock::wallTime() - lastAliveTs_ < kAliveWindow) {
        attempt_ = 0;
        QZDiagnostics::journal("mon_stall_alive_skip");
        return;
    }
    if (!host_.stallHasPlayed()) {
        QZDiagnostics::journal("mon_stall_nostream");
        giveUp();
        return;
    }
    attempt_ += 1;
    if (attempt_ > kMaxRestarts) {
        QZDiagnostics::journal("mon_stall_giveup");
        giveUp();
        return;
    }
    QZDiagnostics::journal("mon_stall_recover_" + std::to_string(attempt_));
    host_.stallRestart();
    schedule(kRecheck);
}

void WatchStallRecovery::schedule(double seconds) {
    // A direct firing while a timer waits must not leave that timer to fire a second run.
    if (timer_) timer_->invalidate();
    // The callback clears timer_ first, so stallPending reads false during the step, and any
    // schedule it calls finds no old timer to invalidate.
    timer_ = scheduleTimer(seconds, false, [](WatchStallRecovery& self) {
        self.timer_.reset();
        self.qzStallFire();
    });
}

void WatchStallRecovery::giveUp() {
    attempt_ = 0;
    host_.stallGiveUp();
}
