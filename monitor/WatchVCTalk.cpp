// What push-to-talk (WatchTalk: the press, its publishers and timers) needs of the screen: the
// code, the camera's MQTT facts, the player's sound, the talk button and the place above the panel.
#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/WatchVC.h"
#include "platform/ui/Button.h"

void WatchVC::talkAskForMicrophone() { QZPermissionPrimer::primeMicForTalkFrom(strongSelf(this), [](bool) {}); }

void WatchVC::talkSetWhepSound(bool enabled) { setWhepAudioEnabled(enabled); }

void WatchVC::talkEnablePlayerSound() { np_->setAudioEnabled(true); }

bool WatchVC::talkPlayerMayKick() const { return !qzPipRuns() && !playerStoppedByBackground_ && isViewInWindow(); }

void WatchVC::talkStopPlayer() {
    qzCancelStallRecovery();
    np_->setAudioEnabled(true);
    np_->stop(false);
}

void WatchVC::talkRestartPlayer() {
    // A screen that left meanwhile must not play on where nobody sees it.
    if (!qzMayRestartRtmp()) return;
    np_->setInputAddress(qzRtmpAddress());
    np_->start();
    np_->setVolume(audioDisabled_ ? 0.0f : 1.0f);
}

double WatchVC::talkPanelTop() { return bottomView_ ? bottomView_->frame().origin.y : view()->bounds().size.height; }
