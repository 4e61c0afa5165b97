// The screen's side of push-to-talk (WatchTalk holds the press, its publishers and timers): the
// talk operations forwarded under their names, and what talking needs of the screen: the code,
// the camera's MQTT facts, the player's sound, the talk button and the place above the panel.
#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/WatchVC.h"
#include "platform/ui/Button.h"

// ---- the talk operations ----

void WatchVC::qzTalkDown() { talk_->press(); }

void WatchVC::qzTalkUp() { talk_->release(); }

bool WatchVC::qzTalkWhipWanted() const { return talk_->whipWanted(); }

void WatchVC::qzTalkStartWhip() { talk_->startWhip(); }

void WatchVC::qzTalkStartRtmp() { talk_->startRtmp(); }

void WatchVC::qzTalkFallbackToRtmp(const std::string& reason) { talk_->fallBackToRtmp(reason); }

std::shared_ptr<TalkSession> WatchVC::qzTalkEnsureSession() { return talk_->ensureSession(); }

void WatchVC::qzTalkSendStartSignal() { talk_->sendStartSignal(); }

void WatchVC::qzTalkScheduleCooldown() { talk_->scheduleCooldown(); }

void WatchVC::qzTalkTeardown() { talk_->teardown(); }

void WatchVC::qzTalkRestoreMonitorAudioWasWhip(bool wasWhip) { talk_->restoreMonitorAudio(wasWhip); }

void WatchVC::qzTalkKickPlayerAudio() { talk_->kickPlayerAudio(); }

std::string WatchVC::qzCurrentOutputRoute() const { return WatchTalk::currentOutputRoute(); }

bool WatchVC::qzOutputIsExternal() const { return WatchTalk::outputIsExternal(); }

void WatchVC::liveStateDidChange(TalkSession* session, uint64_t state) { talk_->liveStateDidChange(session, state); }

void WatchVC::qzTalkOnFirstAudioFrame(const base::Notification& notification) {
    talk_->onFirstAudioFrame(notification);
}

void WatchVC::qzTalkSetStatus(const std::string& text, bool pulse) { talk_->setStatus(text, pulse); }

void WatchVC::qzTalkApplyButtonActive(bool active) { talk_->applyButtonActive(active); }

void WatchVC::qzWarnIfCameraMuted() { talk_->warnIfCameraMuted(); }

void WatchVC::qzTalkConfirmTransport(const std::string& talkProto) { talk_->confirmTransport(talkProto); }

void WatchVC::qzTalkHearCamera(bool volumeGiven, bool talkPlay) { talk_->hearCamera(volumeGiven, talkPlay); }

// ---- what talking needs of the screen ----

void WatchVC::talkAskForMicrophone() { QZPermissionPrimer::primeMicForTalkFrom(strongSelf(this), [](bool) {}); }

void WatchVC::talkSetWhepSound(bool enabled) { whep_->setAudioEnabled(enabled); }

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
