/*
 * Plays one WHEP session at a time and reports on it without judging it. whepPlayInto makes the
 * video view once inside the picture view, starts the session with its callbacks wrapped by
 * weakly, and arms a repeating freeze timer. Each tick turns the session's last-frame age into a
 * whepFrozen or whepAlive report to the host. Stopping cancels the timer and drops the session. A
 * restart stops at once and, after a wait, hands the decision to start again back to the host
 * through whepRestartDue.
 */
#include "monitor/WatchWhepPlayer.h"

#include <limits>

#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/VideoView.h"

namespace {

constexpr double kDeadline = 12;
constexpr double kFreezeWatchPeriod = 2.0;
// A last frame this many milliseconds old or older counts as frozen. With the 2 s tick, a stall is
// reported between 4 and about 6 s after the last frame.
constexpr int64_t kFrozenAfterMs = 4000;
constexpr double kRestartWait = 1;

}  // namespace

WatchWhepPlayer::WatchWhepPlayer(Host& host, const ui::ViewController& screen)
    : ScreenPart(screen), host_(host) {}

void WatchWhepPlayer::whepPlayInto(const std::string& address, const std::shared_ptr<ui::View>& pictureView,
                                   bool audioEnabled) {
    // A running session wins, so a second call changes nothing. To change the address or audio,
    // the caller must stop first.
    if (session_) return;
    // The video view is made once and kept across sessions; later sessions only unhide it.
    if (!videoView_) {
        auto videoView = QZRtc::makeVideoView();
        if (!videoView) {
            // With no view to play into, no session starts and the host hears it as an ordinary
            // failure.
            host_.whepFailed(QZRtcFailReason::kNoView);
            return;
        }
        videoView->setFrame(pictureView->bounds());
        videoView->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
        pictureView->addSubview(videoView);
        videoView_ = videoView;
    }
    videoView_->setHidden(false);
    session_ = QZRtc::qzWhepPlayVideoFromURL(
        address, kDeadline, videoView_,
        [] { QZDiagnostics::journal("mon_whep_ready"); },
        weakly([](WatchWhepPlayer& self) { self.host_.whepFirstFrame(); }),
        weakly([](WatchWhepPlayer& self, ui::Size size) { self.host_.whepGotSize(size.width, size.height); }),
        weakly([](WatchWhepPlayer& self, const std::string& reason) { self.host_.whepFailed(reason); }));
    // Without a session there is nothing to watch, so the freeze timer stays off.
    if (!session_) return;
    session_->setAudioEnabled(audioEnabled);
    armFreezeWatch();
}

void WatchWhepPlayer::qzWhepStop() {
    // The timer is cancelled even when there is no session, so no tick outlives a stop.
    base::Timer::cancel(freezeTimer_);
    if (!session_) return;
    // session_ is emptied before stop(), so anything stop() sets off already finds no session, and
    // a nested qzWhepStop returns early.
    auto session = std::move(session_);
    session->stop();
}

void WatchWhepPlayer::qzWhepRestart() {
    qzWhepStop();
    afterDelay(kRestartWait, [](WatchWhepPlayer& self) { self.host_.whepRestartDue(); });
}

void WatchWhepPlayer::setWhepAudioEnabled(bool enabled) {
    if (session_) session_->setAudioEnabled(enabled);
}

void WatchWhepPlayer::recordWhepFailure(const std::string& reason) {
    failReason_ = QZRtcFailReason::orUnknown(reason);
    QZDiagnostics::journal("mon_whep_fail_" + failReason_);
    qzWhepStop();
}

// Nothing in this file raises the count or the flag; the host sets them through setWhepFailCount
// and setWhepDistressSent, and this zeroes both.
void WatchWhepPlayer::clearWhepFailureRun() {
    failCount_ = 0;
    distressSent_ = false;
}

void WatchWhepPlayer::armFreezeWatch() {
    // Invalidated before rescheduling, so only one repeating tick runs.
    if (freezeTimer_) freezeTimer_->invalidate();
    freezeTimer_ = scheduleTimer(kFreezeWatchPeriod, true, [](WatchWhepPlayer& self) { self.qzWhepFreezeTick(); });
}

void WatchWhepPlayer::qzWhepFreezeTick() {
    if (!session_ || host_.whepWatchPaused()) return;
    const int64_t age = session_->lastFrameAgeMs();
    // The largest int64 age is taken as "no frame yet", and neither frozen nor alive is reported.
    if (age == std::numeric_limits<int64_t>::max()) return;
    if (age >= kFrozenAfterMs) {
        host_.whepFrozen();
        return;
    }
    // The age is turned back into the wall time of the last frame: an age of 1500 ms at wall time
    // 100.0 gives whepAlive 98.5.
    host_.whepAlive(base::Clock::wallTime() - static_cast<double>(age) / 1000.0);
}
