// The monitor's playback transport: which one plays, starting, stopping and muting it, the live
// and not-live presentation, and the RTMP player's events.
#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/media/MediaPlayer.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

// WebRTC is chosen only when the transport setting asks for it, QZRtc has video and the WebRTC
// base is set and not empty.
bool WatchVC::qzWebRtcWanted() const {
    const auto base = qz_webrtc_base();
    return qz_video_transport_is_webrtc() && QZRtc::videoAvailable() && base && !base->empty();
}

// Gives an empty address when the code yields no RTMP URL.
std::string WatchVC::qzRtmpAddress() const { return StreamPathScheme::rtmpURL(codeValue_).value_or(""); }

bool WatchVC::isViewInWindow() const {
    auto root = viewIfLoaded();
    return root && root->window() != nullptr;
}

// Each start and restart passes this gate: the screen is not torn down, is in a window, its player
// was not stopped for the background, and PiP is not running.
bool WatchVC::qzMayStartPlayback() const {
    return !tornDown_ && isViewInWindow() && !playerStoppedByBackground_ && !qzPipRuns();
}

bool WatchVC::qzMayRestartRtmp() const { return !qzUseWebRtc_ && qzMayStartPlayback(); }

void WatchVC::useTransport(bool webRtc) {
    qzUseWebRtc_ = webRtc;
    // The HD button is reapplied on every transport choice.
    applyHDButtonState(camera_->hdOn());
}

void WatchVC::qzStartVideoTransport() {
    useTransport(qzWebRtcWanted());
    QZDiagnostics::journal(qzUseWebRtc_ ? "mon_transport_webrtc" : "mon_transport_rtmp");
    if (qzUseWebRtc_) {
        // The picture comes over WHEP; the RTMP player must not play beside it.
        np_->stop(true);
        qzWhepStart();
        return;
    }
    qzWhepStop();
    np_->start();
}

// Stops all three paths: WHEP, the HLS valve and the RTMP player.
void WatchVC::qzStopVideoTransport() {
    qzWhepStop();
    qzHlsValveStop();
    np_->stop(true);
}

// Muting goes to the transport in use, and always to HLS as well.
void WatchVC::qzPlayerSetMuted(bool muted) {
    if (qzUseWebRtc_) {
        setWhepAudioEnabled(!muted);
    } else {
        np_->setVolume(muted ? 0.0f : 1.0f);
    }
    setHlsMuted(muted);
}

// Going live resets the stall attempts, redoes the layer order and the panel layout, removes the
// plates and reapplies the stored mute.
void WatchVC::qzShowLiveUI() {
    setStallAttempt(0);
    playerView_->setHidden(false);
    qzSetReconnectVisible(false);
    translationNotAvailable_->setHidden(true);
    actIndicator_->setHidden(true);
    actIndicator_->stopAnimating();
    qzRestoreLayerOrder();
    qzLayoutBottomChrome();
    qzHideOfflineUI();
    qzTakeDownCamBgPlate();
    qzPlayerSetMuted(audioDisabled_);
}

void WatchVC::qzHideWaitingUI() {
    playerView_->setHidden(true);
    actIndicator_->setHidden(true);
    actIndicator_->stopAnimating();
    translationNotAvailable_->setHidden(true);
    qzSetReconnectVisible(false);
}

void WatchVC::viewDidLayoutSubviews() {
    // Nothing is laid out on a screen whose code was refused.
    if (codeRefused_) return;
    qzLayoutHeaderInfo();
    qzLayoutBottomChrome();
    qzRestoreLayerOrder();
    layoutHlsLayer(*playerView_);
}

void WatchVC::journalPlayerEvent(const media::RtmpPlayer& player, int event, const std::string& message) {
    base::DebugLog::log("onEventCallback:" + player.inputAddress() + " event: " + std::to_string(event) +
                        " msg: " + message);
    QZDiagnostics::journal("mon_player_ev_" + std::to_string(event));
}

void WatchVC::onEventCallback(media::RtmpPlayer& player, int event, const std::string& message) {
    // Player thread: only the three atomic marks are touched here; the rest hops to the main queue
    // and holds the screen until it has run.
    auto self = weakSelf(this).lock();
    if (!self) return;
    journalPlayerEvent(player, event, message);
    auto& main = base::RunLoop::main();
    switch (event) {
    case media::kRtmpPlayerPlaying:
        // Playing and a known video size can arrive in either order. Whichever arrives second
        // shows the live UI, because each one checks the other's flag.
        didStartPlaying_ = true;
        markPictureAlive(base::Clock::wallTime());
        main.post([self] {
            self->qzCancelStallRecovery();
            if (self->didGetVideoSize_) self->qzShowLiveUI();
        });
        break;
    case media::kRtmpPlayerVideoSize:
        didGetVideoSize_ = true;
        if (didStartPlaying_) main.post([self] { self->qzShowLiveUI(); });
        break;
    default:
        main.post([self] {
            // Any other event is ignored while the ladder would be frozen; otherwise the screen
            // state is re-checked and the stall deadline armed again.
            if (qzPipRuns() || self->playerStoppedByBackground_ || !self->isViewInWindow()) return;
            self->qzEnsureScreenState();
            self->qzArmStallDeadline(kStallDeadline);
        });
        break;
    }
}
