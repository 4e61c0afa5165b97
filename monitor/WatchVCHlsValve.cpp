// The HLS fallback valve: while WebRTC is the transport and WHEP brings no picture, the valve is
// armed and 20 s later plays the camera's HLS stream with the media player instead; a WHEP first
// frame, a transport stop or leaving the screen closes it. Also the waiting text's two states.
#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/link/MediaPlayerLayer.h"
#include "core/link/QZPip.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Label.h"

void WatchVC::qzResetWaitingText() {
    translationNotAvailable->setText(localized("monitoring.please_wait", "Please wait"));
}

void WatchVC::qzHlsValveArm() {
    if (qzHlsValveTimer || qzHlsPlayer) return;
    const auto base = qz_hls_base();
    if (!base || base->empty()) {
        translationNotAvailable->setText(localized("monitoring.switching", "Switching connection…"));
        return;
    }
    qzHlsValveTimer = base::Timer::scheduled(kHlsValveDelay, false, weakSelf(),
                                             std::function<void(WatchVC&, base::Timer&)>([](WatchVC& self, base::Timer&) {
                                                 self.qzHlsValveTimer.reset();
                                                 self.qzHlsValveStart();
                                             }));
}

void WatchVC::qzHlsValveStart() {
    if (qzHlsPlayer || !qzUseWebRtc || qzPipRuns() || playerStoppedByBackground || !isViewInWindow()) return;
    const auto address = StreamPathScheme::hlsURL(codeValue);
    if (!address || !QZPip::isPlayableUrl(*address)) return;
    auto player = media::MediaPlayer::create(*address);
    player->setMuted(audioDisabled);
    auto layer = std::make_shared<MediaPlayerLayer>(player);
    layer->setFrame(playerView->bounds());
    playerView->layer().addSublayer(layer);
    qzHlsPlayer = player;
    qzHlsLayer = layer;
    player->play();
    qzHlsObserver = player->addPeriodicTimeObserver(kHlsCheckInterval, [weak = weakSelf()](double currentTime) {
        if (auto self = weak.lock()) self->qzHlsTick(currentTime);
    });
    QZDiagnostics::journal("mon_hls_valve_on");
    // Members in this order; the reason is one of the stack's failure words, escaped all the same.
    const std::string reason = qzWhepFailReason.empty() ? "unknown" : qzWhepFailReason;
    QZDiagnostics::report("webrtc_valve", "{\"reason\":" + nlohmann::json(reason).dump() +
                                              ",\"attempts\":" + std::to_string(qzWhepFailCount) + "}");
}

// The HLS picture keeps itself alive for stall recovery while its time runs.
void WatchVC::qzHlsTick(double currentTime) {
    if (currentTime <= 0) return;
    didStartPlaying = true;
    didGetVideoSize = true;
    qzLastAliveTs = base::Clock::wallTime();
    qzCancelStallRecovery();
    qzShowLiveUI();
}

void WatchVC::qzHlsValveStop() {
    if (qzHlsValveTimer) {
        qzHlsValveTimer->invalidate();
        qzHlsValveTimer.reset();
    }
    if (qzHlsObserver && qzHlsPlayer) qzHlsPlayer->removeTimeObserver(*qzHlsObserver);
    qzHlsObserver.reset();
    if (qzHlsPlayer) qzHlsPlayer->pause();
    if (qzHlsLayer) qzHlsLayer->removeFromSuperlayer();
    qzHlsPlayer.reset();
    qzHlsLayer.reset();
}
