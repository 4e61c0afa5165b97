// The screen's side of the HLS fallback valve (WatchHlsValve holds the wait and the player): while
// WebRTC is the transport and WHEP brings no picture, the valve is armed and 20 s later plays the
// camera's HLS stream instead; a WHEP first frame, a transport stop or leaving the screen closes
// it. Also the waiting text's two states.
#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/link/QZPip.h"
#include "core/link/StreamPathScheme.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/ui/Label.h"

void WatchVC::qzResetWaitingText() {
    translationNotAvailable_->setText(localized("monitoring.please_wait", "Please wait"));
}

void WatchVC::qzHlsValveArm() {
    if (!armHlsValve()) translationNotAvailable_->setText(localized("monitoring.switching", "Switching connection…"));
}

void WatchVC::qzHlsValveStart() {
    if (hlsValveOpen() || !qzUseWebRtc_ || qzPipRuns() || playerStoppedByBackground_ || !isViewInWindow()) return;
    const auto address = StreamPathScheme::hlsURL(codeValue_);
    if (!address || !QZPip::isPlayableUrl(*address)) return;
    openHlsValve(*address, *playerView_, audioDisabled_);
    QZDiagnostics::journal("mon_hls_valve_on");
    // Members in this order; the reason is one of the stack's failure words, escaped all the same.
    const std::string reason = qzWhepFailReason().empty() ? "unknown" : qzWhepFailReason();
    QZDiagnostics::report("webrtc_valve", "{\"reason\":" + nlohmann::json(reason).dump() +
                                              ",\"attempts\":" + std::to_string(qzWhepFailCount()) + "}");
}

// The HLS picture keeps itself alive for stall recovery while its time runs.
void WatchVC::qzHlsTick(double currentTime) {
    if (currentTime <= 0) return;
    didStartPlaying_ = true;
    didGetVideoSize_ = true;
    markPictureAlive(base::Clock::wallTime());
    qzCancelStallRecovery();
    qzShowLiveUI();
}

