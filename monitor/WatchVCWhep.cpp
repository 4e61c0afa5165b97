// The screen's side of WHEP playback (WatchWhepPlayer plays): what a first frame, a size, a failure
// and a freeze mean for the screen, and transport steering by the camera's record ("webrtc_base",
// "video_transport"). Failures and freezes only arm the stall deadline; stall recovery decides
// about restarts.
#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"
#include "platform/ui/View.h"

namespace {

using nlohmann::json;

// A record's text field; any other kind reads as the empty text.
std::string textField(const json& record, const char* key) {
    const json* value = base::values::find(record, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

// ---- start, stop, restart ----

void WatchVC::qzWhepStart() {
    if (qzWhep()) return;
    const auto address = StreamPathScheme::whepURL(codeValue_);
    if (!address) return;
    whepPlayInto(*address, playerView_, !audioDisabled_);
}

void WatchVC::whepRestartDue() {
    if (!qzUseWebRtc_ || !qzMayStartPlayback()) return;
    qzWhepStart();
}

// ---- the session's reports ----

void WatchVC::qzWhepFirstFrame() {
    didStartPlaying_ = true;
    markPictureAlive(base::Clock::wallTime());
    clearWhepFailureRun();
    qzHlsValveStop();
    qzResetWaitingText();
    qzCancelStallRecovery();
    didGetVideoSize_ = true;
    qzShowLiveUI();
}

void WatchVC::qzWhepGotSize(double, double) {
    didGetVideoSize_ = true;
    if (didStartPlaying_) qzShowLiveUI();
}

void WatchVC::qzWhepFail(const std::string& reason) {
    if (!qzUseWebRtc_) return;
    recordWhepFailure(reason);
    onNextTurn([](WatchVC& self) {
        if (qzPipRuns() || self.playerStoppedByBackground_ || !self.isViewInWindow()) return;
        self.qzEnsureScreenState();
        self.qzArmStallDeadline(kStallDeadline);
        self.qzHlsValveWhepFailed();
    });
}

// ---- freeze watch ----

bool WatchVC::whepWatchPaused() const {
    return !qzUseWebRtc_ || qzPipRuns() || playerStoppedByBackground_ || !isViewInWindow();
}

// ---- transport steering ----

void WatchVC::qzApplyTransportFields(const json& record) {
    if (!record.is_object()) return;
    if (record.contains("webrtc_base")) {
        const auto value = textField(record, "webrtc_base");
        if (qz_set_webrtc_base(value)) QZDiagnostics::journal(value.empty() ? "mon_webrtcbase_clear" : "mon_webrtcbase_set");
    }
    if (!record.contains("video_transport")) return;
    const auto transport = textField(record, "video_transport");
    if (qz_set_video_transport(transport)) {
        QZDiagnostics::journal(transport == "webrtc" ? "mon_transport_set_webrtc" : "mon_transport_set_rtmp");
    }
    const bool wanted = qzWebRtcWanted();
    if (wanted == qzUseWebRtc_) return;
    QZDiagnostics::journal(wanted ? "mon_transport_to_webrtc" : "mon_transport_to_rtmp");
    onNextTurn([wanted](WatchVC& self) { self.qzWhepSwitchTransport(wanted); });
}

void WatchVC::qzWhepSwitchTransport(bool wanted) {
    qzCancelStallRecovery();
    qzStopVideoTransport();
    clearWhepFailureRun();
    setWhepFailReason("");
    if (qzRtcVideoView()) qzRtcVideoView()->setHidden(!wanted);
    qzResetWaitingText();
    // Covered, in the background or gone: the next appearance or return chooses the transport
    // afresh. Until then the wanted one counts as chosen, so later records do not switch again.
    if (!qzMayStartPlayback()) {
        useTransport(wanted);
        return;
    }
    qzStartVideoTransport();
    qzEnsureScreenState();
}
