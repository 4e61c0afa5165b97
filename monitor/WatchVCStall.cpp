// Stall recovery and the screen-state arbiter of the monitor: a stall signal arms one 6 s
// deadline; when it fires and the picture was not alive within 2 s the transport restarts, at most
// twice and 9 s apart, and then the screen gives up with its Reconnect buttons. The arbiter and
// the waiting state decide from the screen's flags what the person sees; two layout steps keep the
// bottom panel in place and the picture under the panels.
#include <cmath>

#include "core/QZDiagnostics.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"

namespace {

constexpr double kMoveButtonTop = 15;

void setFrameIfChanged(ui::View& view, const ui::Rect& frame) {
    if (!(view.frame() == frame)) view.setFrame(frame);
}

}  // namespace

// ---- stall deadline and recovery ----

void WatchVC::qzArmStallDeadline(double seconds) {
    if (qzStallTimer || qzCamBgPlate || qzPipRuns() || playerStoppedByBackground || !isViewInWindow()) return;
    qzStallTimer = base::Timer::scheduled(seconds, false, weakSelf(),
                                          std::function<void(WatchVC&, base::Timer&)>([](WatchVC& self, base::Timer&) {
                                              self.qzStallTimer.reset();
                                              self.qzStallFire();
                                          }));
}

void WatchVC::qzCancelStallRecovery() {
    if (qzStallTimer) {
        qzStallTimer->invalidate();
        qzStallTimer.reset();
    }
    qzStallAttempt = 0;
}

void WatchVC::qzStallFire() {
    if (qzPipRuns() || playerStoppedByBackground || qzCamBgPlate || !isViewInWindow()) return;
    if (base::Clock::wallTime() - qzLastAliveTs < kAliveWindow) {
        qzStallAttempt = 0;
        QZDiagnostics::journal("mon_stall_alive_skip");
        return;
    }
    if (!didStartPlaying) {
        QZDiagnostics::journal("mon_stall_nostream");
        qzGiveUpPlayback();
        return;
    }
    qzStallAttempt += 1;
    if (qzStallAttempt > kMaxStallRestarts) {
        QZDiagnostics::journal("mon_stall_giveup");
        qzGiveUpPlayback();
        return;
    }
    QZDiagnostics::journal("mon_stall_recover_" + std::to_string(qzStallAttempt));
    qzShowWaitingUIWithReconnect(false);
    if (qzUseWebRtc) {
        qzWhepRestart();
    } else {
        restartRtmpKeepingPicture();
    }
    qzStallTimer = base::Timer::scheduled(kStallRecheck, false, weakSelf(),
                                          std::function<void(WatchVC&, base::Timer&)>([](WatchVC& self, base::Timer&) {
                                              self.qzStallTimer.reset();
                                              self.qzStallFire();
                                          }));
}

void WatchVC::restartRtmpKeepingPicture() {
    np->stop(false);
    base::RunLoop::main().postAfter(kRtmpRestartWait, weakSelf(), std::function<void(WatchVC&)>([](WatchVC& self) {
                                        if (!self.qzMayRestartRtmp()) return;
                                        self.np->setInputAddress(self.qzRtmpAddress());
                                        self.np->start();
                                    }));
}

void WatchVC::qzGiveUpPlayback() {
    qzStallAttempt = 0;
    playerView->setHidden(true);
    qzShowWaitingUIWithReconnect(true);
    if (qzUseWebRtc) {
        qzWhepFailCount += 1;
        qzHlsValveArm();
    }
    qzCheckOnlineNow();
}

// ---- what the person sees ----

void WatchVC::qzEnsureScreenState() {
    if (qzPipRuns() || qzOfflinePlate || qzCamBgPlate) return;
    if (didStartPlaying && !playerView->isHidden()) {
        if (qzStallTimer || qzStallAttempt != 0) return;
        qzSetReconnectVisible(false);
        return;
    }
    if (didStartPlaying && reconnectBtn->isHidden()) {
        playerView->setHidden(false);
        qzArmStallDeadline(kStallDeadline);
    }
    qzShowWaitingUIWithReconnect(false);
}

void WatchVC::qzShowWaitingUIWithReconnect(bool reconnect) {
    if (qzPipRuns() || qzOfflinePlate || qzCamBgPlate) return;
    if (!didStartPlaying || playerView->isHidden()) translationNotAvailable->setHidden(false);
    actIndicator->setHidden(false);
    actIndicator->startAnimating();
    if (reconnect) qzSetReconnectVisible(true);
}

void WatchVC::qzSetReconnectVisible(bool visible) {
    reconnectBtn->setHidden(!visible);
    qzPanelReconnectRow->setHidden(!visible);
}

// ---- layout ----

void WatchVC::qzRestoreLayerOrder() {
    if (!playerView || !topView || !bottomView) return;
    const auto& subviews = view()->subviews();
    const auto indexOf = [&](const std::shared_ptr<ui::View>& child) -> std::ptrdiff_t {
        for (size_t i = 0; i < subviews.size(); ++i) {
            if (subviews[i] == child) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    };
    const auto player = indexOf(playerView);
    const auto top = indexOf(topView);
    const auto bottom = indexOf(bottomView);
    const auto pipButton = qzPipButton ? indexOf(qzPipButton) : bottom + 1;
    if (player >= 0 && top >= 0 && bottom >= 0 && player < top && top < bottom && pipButton > bottom) return;
    QZDiagnostics::journal("mon_panel_zfix");
    const auto& root = view();
    for (const auto& child : std::vector<std::shared_ptr<ui::View>>{
             playerView, translationNotAvailable, actIndicator, reconnectBtn, topView, bottomView, qzBottomFiller,
             qzPipButton, qzOfflinePlate, qzCamBgPlate, qzTalkStatusLabel}) {
        if (child && child->superview() == root) root->bringSubviewToFront(child);
    }
}

void WatchVC::qzLayoutBottomChrome() {
    if (!bottomView) return;
    const auto bounds = view()->bounds();
    if (bounds.size.height < 1) return;
    const double width = bounds.size.width;
    const double bottomInset = view()->safeAreaInsets().bottom;
    const double raise = bottomViewMovedUp ? kPanelRaise : 0;
    const ui::Rect panel{0, bounds.size.height - kPanelHeight - bottomInset - raise, width, kPanelHeight + raise};
    setFrameIfChanged(*bottomView, panel);
    if (bottomView->isHidden() || bottomView->alpha() < 1) {
        QZDiagnostics::journal("mon_panel_unhide");
        bottomView->setHidden(false);
        bottomView->setAlpha(1);
    }
    if (moveBottomViewButton) {
        auto button = moveBottomViewButton->frame();
        button.origin = {std::round((width - button.size.width) / 2), kMoveButtonTop};
        setFrameIfChanged(*moveBottomViewButton, button);
    }
    if (qzBottomFiller) {
        setFrameIfChanged(*qzBottomFiller, {0, panel.origin.y + panel.size.height, width, kFillerHeight});
    }
    if (qzPipButton) setFrameIfChanged(*qzPipButton, {width - 40 - 12, panel.origin.y - 52, 40, 40});
}
