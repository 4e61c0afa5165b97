// Stall recovery and the screen-state arbiter of the monitor: WatchStallRecovery runs the ladder
// of deadlines and restarts; the screen restarts its transport and gives up with its Reconnect
// buttons when the ladder says so. The arbiter and
// the waiting state decide from the screen's flags what the person sees; two layout steps keep the
// bottom panel in place and the picture under the panels.
#include <cmath>

#include "core/QZDiagnostics.h"
#include "monitor/WatchVC.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"

namespace {

// Distance of the move button from the top of the bottom panel.
constexpr double kMoveButtonTop = 15;

// The frame is set only when it differs, so repeated layout passes leave unchanged views alone.
void setFrameIfChanged(ui::View& view, const ui::Rect& frame) {
    if (!(view.frame() == frame)) view.setFrame(frame);
}

}  // namespace

// ---- stall deadline and recovery ----

bool WatchVC::stallRecoveryFrozen() const {
    // The ladder pauses while the camera-background plate or PiP is shown, the player was stopped
    // for the background, or the view is not in a window.
    return qzCamBgPlate() || qzPipRuns() || playerStoppedByBackground_ || !isViewInWindow();
}

// A restart step shows the spinner without Reconnect, then restarts only the transport now in use.
void WatchVC::stallRestart() {
    qzShowWaitingUIWithReconnect(false);
    if (qzUseWebRtc_) {
        qzWhepRestart();
    } else {
        restartRtmpKeepingPicture();
    }
}

void WatchVC::pictureFrozen() {
    qzEnsureScreenState();
    qzArmStallDeadline(kStallDeadline);
}

// The player is started again after kRtmpRestartWait only if qzMayRestartRtmp still holds then.
// Meanwhile the screen may have left, gone to the background or PiP, or switched to WebRTC.
void WatchVC::restartRtmpKeepingPicture() {
    np_->stop(false);
    afterDelay(kRtmpRestartWait, [](WatchVC& self) {
        if (!self.qzMayRestartRtmp()) return;
        self.np_->setInputAddress(self.qzRtmpAddress());
        self.np_->start();
    });
}

// Resets the attempt count, hides the picture and offers Reconnect. Under WebRTC it also counts a
// WHEP failure and arms the HLS valve; in both cases it then checks whether the camera is online.
void WatchVC::qzGiveUpPlayback() {
    setStallAttempt(0);
    playerView_->setHidden(true);
    qzShowWaitingUIWithReconnect(true);
    if (qzUseWebRtc_) {
        setWhepFailCount(qzWhepFailCount() + 1);
        qzHlsValveArm();
    }
    qzCheckOnlineNow();
}

// ---- what the person sees ----

void WatchVC::qzEnsureScreenState() {
    // PiP and the two plates own the screen, so the arbiter changes nothing while any of them
    // shows.
    if (qzPipRuns() || qzOfflinePlate() || qzCamBgPlate()) return;
    if (didStartPlaying_ && !playerView_->isHidden()) {
        // While a stall is pending or an attempt is running, a shown Reconnect stays.
        if (stallPending() || qzStallAttempt() != 0) return;
        qzSetReconnectVisible(false);
        return;
    }
    // The stream played but the picture is hidden and no Reconnect is offered: the picture is
    // shown again and the deadline armed. The call below then still shows the spinner.
    if (didStartPlaying_ && reconnectBtn_->isHidden()) {
        playerView_->setHidden(false);
        qzArmStallDeadline(kStallDeadline);
    }
    qzShowWaitingUIWithReconnect(false);
}

void WatchVC::qzShowWaitingUIWithReconnect(bool reconnect) {
    if (qzPipRuns() || qzOfflinePlate() || qzCamBgPlate()) return;
    // The not-available label appears only without a visible picture, while the spinner always
    // appears. Passing false never hides a Reconnect that is already shown.
    if (!didStartPlaying_ || playerView_->isHidden()) translationNotAvailable_->setHidden(false);
    actIndicator_->setHidden(false);
    actIndicator_->startAnimating();
    if (reconnect) qzSetReconnectVisible(true);
}

void WatchVC::qzSetReconnectVisible(bool visible) {
    reconnectBtn_->setHidden(!visible);
    qzPanelReconnectRow_->setHidden(!visible);
}

// ---- layout ----

void WatchVC::qzRestoreLayerOrder() {
    if (!playerView_ || !topView_ || !bottomView_) return;
    const auto& subviews = view()->subviews();
    const auto indexOf = [&](const std::shared_ptr<ui::View>& child) -> std::ptrdiff_t {
        for (size_t i = 0; i < subviews.size(); ++i) {
            if (subviews[i] == child) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    };
    const auto player = indexOf(playerView_);
    const auto top = indexOf(topView_);
    const auto bottom = indexOf(bottomView_);
    const auto pipButton = qzPipButton_ ? indexOf(qzPipButton_) : bottom + 1;
    // The required order is player below top below bottom, with the PiP button above bottom; a
    // missing PiP button counts as bottom+1. When the order is wrong, each listed child is brought
    // to the front in list order, so later entries end up on top. Null children and views outside
    // the root are skipped.
    if (player >= 0 && top >= 0 && bottom >= 0 && player < top && top < bottom && pipButton > bottom) return;
    QZDiagnostics::journal("mon_panel_zfix");
    const auto& root = view();
    for (const auto& child : std::vector<std::shared_ptr<ui::View>>{
             playerView_, translationNotAvailable_, actIndicator_, reconnectBtn_, topView_, bottomView_, qzBottomFiller_,
             qzPipButton_, qzOfflinePlate(), qzCamBgPlate(), qzTalkStatusLabel()}) {
        if (child && child->superview() == root) root->bringSubviewToFront(child);
    }
}

void WatchVC::qzLayoutBottomChrome() {
    if (!bottomView_) return;
    const auto bounds = view()->bounds();
    // Before the first layout the height is still zero, and the frames would be wrong.
    if (bounds.size.height < 1) return;
    const double width = bounds.size.width;
    const double bottomInset = view()->safeAreaInsets().bottom;
    const double raise = bottomViewMovedUp_ ? kPanelRaise : 0;
    // The panel's bottom edge stays at height minus the safe inset, and raising it grows it
    // upward. For example, with height 800, inset 34 and a 100-point panel that is not raised, the
    // panel spans y 666 to 766.
    const ui::Rect panel{0, bounds.size.height - kPanelHeight - bottomInset - raise, width, kPanelHeight + raise};
    setFrameIfChanged(*bottomView_, panel);
    // Every layout pass forces the panel visible and opaque again.
    if (bottomView_->isHidden() || bottomView_->alpha() < 1) {
        QZDiagnostics::journal("mon_panel_unhide");
        bottomView_->setHidden(false);
        bottomView_->setAlpha(1);
    }
    if (moveBottomViewButton_) {
        auto button = moveBottomViewButton_->frame();
        button.origin = {std::round((width - button.size.width) / 2), kMoveButtonTop};
        setFrameIfChanged(*moveBottomViewButton_, button);
    }
    if (qzBottomFiller_) {
        // The filler starts at the panel's bottom edge, under the panel.
        setFrameIfChanged(*qzBottomFiller_, {0, panel.origin.y + panel.size.height, width, kFillerHeight});
    }
    // A 40-point PiP button, 12 points from the right edge, whose bottom sits 12 points above the
    // panel.
    if (qzPipButton_) setFrameIfChanged(*qzPipButton_, {width - 40 - 12, panel.origin.y - 52, 40, 40});
}
