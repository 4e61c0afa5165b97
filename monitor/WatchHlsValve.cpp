/*
 * Runs the WHEP-to-HLS fallback as a few steps over its own state. Arming schedules one 20 s
 * timer; when it fires, `qzHlsValveStart` checks the host's state again and opens an HLS player in
 * a layer on the host's picture view. The player's time observer restarts a 4 s freeze timer on
 * each half-second report, and `qzHlsValveStop` cancels both timers and drops the observer, the
 * player and the layer. The host supplies the screen's state and receives unavailability, time and
 * freeze reports.
 */
#include "monitor/WatchHlsValve.h"

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/link/MediaPlayerLayer.h"
#include "core/link/QZRtcSession.h"
#include "core/link/QZPip.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "monitor/WatchWhepPlayer.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/View.h"

namespace {

constexpr double kValveDelay = 20;
constexpr double kCheckInterval = 0.5;
constexpr double kFrozenAfter = 4;

}  // namespace

WatchHlsValve::WatchHlsValve(Host& host, const ui::ViewController& screen, const WatchWhepPlayer& whep)
    : ScreenPart(screen), host_(host), whep_(whep) {}

void WatchHlsValve::qzHlsValveWhepFailed() {
    // A failure after any picture has played does not arm here.
    if (host_.hlsWatch().pictureStarted) return;
    qzHlsValveArm();
    QZDiagnostics::journal("mon_whep_fallback");
}

void WatchHlsValve::qzHlsValveArm() {
    // A pending wait or an open player makes arming do nothing, so the first arming's time stands;
    // off WebRTC nothing is armed.
    if (timer_ || player_ || !host_.hlsWatch().webRtc) return;
    const auto base = qz_hls_base();
    // With no HLS base the host learns at once and no wait starts.
    if (!base || base->empty()) {
        host_.hlsUnavailable();
        return;
    }
    timer_ = scheduleTimer(kValveDelay, false, [](WatchHlsValve& self) {
        // The slot is freed before the decision, so a later arming can schedule again.
        self.timer_.reset();
        self.qzHlsValveStart();
    });
}

void WatchHlsValve::qzHlsValveStart() {
    const auto watch = host_.hlsWatch();
    // The state is read again at firing, since transport or visibility may have changed during the
    // 20 s.
    if (player_ || !watch.webRtc || watch.away) return;
    const auto address = StreamPathScheme::hlsURL(watch.code);
    // With no usable address the valve simply stays closed, with no journal entry or report.
    if (!address || !QZPip::isPlayableUrl(*address)) return;
    open(*address, host_.hlsPictureView(), watch.muted);
    QZDiagnostics::journal("mon_hls_valve_on");
    // Members in this order; the reason is one of the stack's failure words, escaped all the same.
    const std::string reason = QZRtcFailReason::orUnknown(whep_.qzWhepFailReason());
    QZDiagnostics::report("webrtc_valve", "{\"reason\":" + nlohmann::json(reason).dump() +
                                              ",\"attempts\":" + std::to_string(whep_.qzWhepFailCount()) + "}");
}

void WatchHlsValve::open(const std::string& address, ui::View& pictureView, bool muted) {
    auto player = media::MediaPlayer::create(address);
    player->setMuted(muted);
    auto layer = std::make_shared<MediaPlayerLayer>(player);
    // The layer covers the view as it is now; `layoutHlsLayer` keeps it matched afterwards.
    layer->setFrame(pictureView.bounds());
    pictureView.layer().addSublayer(layer);
    player_ = player;
    layer_ = layer;
    player->play();
    // The observer's id is kept so `qzHlsValveStop` can remove it.
    observer_ = player->addPeriodicTimeObserver(kCheckInterval, weakly(&WatchHlsValve::timeAdvanced));
}

// A player that never got going is left as it is; one that ran and stopped is a stall.
void WatchHlsValve::timeAdvanced(double currentTime) {
    host_.hlsTimeAdvanced(currentTime);
    // Each report restarts the 4 s wait: reports at 10.0 and 10.5 followed by silence give a
    // freeze at 14.5.
    base::Timer::cancel(freezeTimer_);
    freezeTimer_ = scheduleTimer(kFrozenAfter, false, [](WatchHlsValve& self) {
        self.freezeTimer_.reset();
        self.host_.hlsFrozen();
    });
}

void WatchHlsValve::qzHlsValveStop() {
    base::Timer::cancel(timer_);
    base::Timer::cancel(freezeTimer_);
    // The observer is removed while `player_` still exists to remove it from.
    if (observer_ && player_) player_->removeTimeObserver(*observer_);
    observer_.reset();
    if (player_) player_->pause();
    if (layer_) layer_->removeFromSuperlayer();
    player_.reset();
    layer_.reset();
}

void WatchHlsValve::setHlsMuted(bool muted) {
    if (player_) player_->setMuted(muted);
}

void WatchHlsValve::layoutHlsLayer(ui::View& pictureView) {
    if (layer_) layer_->setFrame(pictureView.bounds());
}
