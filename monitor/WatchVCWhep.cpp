// WHEP playback of the camera's picture: the session into a WebRTC video view inside the picture
// view, its first frame, size and failure, a freeze watch that notices a picture that stopped
// moving, and transport steering by the camera's record ("webrtc_base", "video_transport").
// Failures and freezes only arm the stall deadline; stall recovery decides about restarts.
#include <limits>

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"
#include "platform/rtc/VideoView.h"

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
    if (qzWhep) return;
    const auto address = StreamPathScheme::whepURL(codeValue);
    if (!address) return;
    if (!qzRtcVideoView) {
        auto videoView = QZRtc::makeVideoView();
        if (!videoView) {
            qzWhepFail(QZRtcFailReason::kNoView);
            return;
        }
        videoView->setFrame(playerView->bounds());
        videoView->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
        playerView->addSubview(videoView);
        qzRtcVideoView = videoView;
    }
    qzRtcVideoView->setHidden(false);
    const auto weak = weakSelf();
    auto session = QZRtc::qzWhepPlayVideoFromURL(
        *address, kWhepDeadline, qzRtcVideoView,
        [] { QZDiagnostics::journal("mon_whep_ready"); },
        [weak] {
            if (auto self = weak.lock()) self->qzWhepFirstFrame();
        },
        [weak](ui::Size size) {
            if (auto self = weak.lock()) self->qzWhepGotSize(size.width, size.height);
        },
        [weak](const std::string& reason) {
            if (auto self = weak.lock()) self->qzWhepFail(reason);
        });
    qzWhep = session;
    if (!qzWhep) return;
    qzWhep->setAudioEnabled(!audioDisabled);
    qzWhepArmFreezeWatch();
}

void WatchVC::qzWhepStop() {
    if (qzFreezeTimer) {
        qzFreezeTimer->invalidate();
        qzFreezeTimer.reset();
    }
    if (!qzWhep) return;
    auto session = std::move(qzWhep);
    session->stop();
}

void WatchVC::qzWhepRestart() {
    qzWhepStop();
    base::RunLoop::main().postAfter(kWhepRestartWait, weakSelf(), std::function<void(WatchVC&)>([](WatchVC& self) {
                                        if (!self.qzUseWebRtc || !self.qzMayStartPlayback()) return;
                                        self.qzWhepStart();
                                    }));
}

// ---- the session's reports ----

void WatchVC::qzWhepFirstFrame() {
    didStartPlaying = true;
    stall_->markAlive(base::Clock::wallTime());
    qzWhepFailCount = 0;
    qzWhepDistressSent = false;
    qzHlsValveStop();
    qzResetWaitingText();
    qzCancelStallRecovery();
    didGetVideoSize = true;
    qzShowLiveUI();
}

void WatchVC::qzWhepGotSize(double, double) {
    didGetVideoSize = true;
    if (didStartPlaying) qzShowLiveUI();
}

void WatchVC::qzWhepFail(const std::string& reason) {
    if (!qzUseWebRtc) return;
    qzWhepFailReason = reason.empty() ? "unknown" : reason;
    QZDiagnostics::journal("mon_whep_fail_" + qzWhepFailReason);
    qzWhepStop();
    base::RunLoop::main().post([weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || qzPipRuns() || self->playerStoppedByBackground || !self->isViewInWindow()) return;
        self->qzEnsureScreenState();
        self->qzArmStallDeadline(kStallDeadline);
        if (self->didStartPlaying) return;
        self->qzHlsValveArm();
        QZDiagnostics::journal("mon_whep_fallback");
    });
}

// ---- freeze watch ----

void WatchVC::qzWhepArmFreezeWatch() {
    if (qzFreezeTimer) qzFreezeTimer->invalidate();
    qzFreezeTimer = base::Timer::scheduled(kFreezeWatchPeriod, true, weakSelf(),
                                           std::function<void(WatchVC&, base::Timer&)>(
                                               [](WatchVC& self, base::Timer&) { self.qzWhepFreezeTick(); }));
}

void WatchVC::qzWhepFreezeTick() {
    if (!qzUseWebRtc || !qzWhep) return;
    if (qzPipRuns() || playerStoppedByBackground || !isViewInWindow()) return;
    const int64_t age = qzWhep->lastFrameAgeMs();
    if (age == std::numeric_limits<int64_t>::max()) return;
    if (age >= kFrozenAfterMs) {
        qzEnsureScreenState();
        qzArmStallDeadline(kStallDeadline);
        return;
    }
    stall_->markAlive(base::Clock::wallTime() - static_cast<double>(age) / 1000.0);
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
    if (wanted == qzUseWebRtc) return;
    QZDiagnostics::journal(wanted ? "mon_transport_to_webrtc" : "mon_transport_to_rtmp");
    base::RunLoop::main().post([weak = weakSelf(), wanted] {
        if (auto self = weak.lock()) self->qzWhepSwitchTransport(wanted);
    });
}

void WatchVC::qzWhepSwitchTransport(bool wanted) {
    qzCancelStallRecovery();
    qzStopVideoTransport();
    qzWhepFailCount = 0;
    qzWhepDistressSent = false;
    qzWhepFailReason.clear();
    if (qzRtcVideoView) qzRtcVideoView->setHidden(!wanted);
    qzResetWaitingText();
    // Covered, in the background or gone: the next appearance or return chooses the transport afresh.
    if (!qzMayStartPlayback()) return;
    qzStartVideoTransport();
    qzEnsureScreenState();
}
