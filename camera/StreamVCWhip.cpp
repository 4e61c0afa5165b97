// The camera screen's WHIP side as far as it runs without a WebRTC stack: the transport fields
// of the camera's record, the wish for WHIP, the return to RTMP, the query suffixes that tell the
// service about WebRTC, and the thermal state that caps WHIP quality.
#include <nlohmann/json.hpp>

#include "camera/StreamVC.h"
#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/StreamEndpoints.h"
#include "platform/system/ThermalState.h"

namespace {

// The text of a record field; the empty text when it is not text.
std::string textField(const nlohmann::json& record, const char* key) {
    const auto& value = record[key];
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool hasWebrtcBase() { return !qz_webrtc_base().value_or("").empty(); }

}  // namespace

bool StreamVC::qzWhipWanted() const {
    return qz_video_transport_is_webrtc() && QZRtc::videoAvailable() && hasWebrtcBase() && !qzWhipFailLatched;
}

void StreamVC::qzApplyTransportFields(const nlohmann::json& record) {
    if (!record.is_object()) return;
    if (record.contains("webrtc_base")) {
        auto base = textField(record, "webrtc_base");
        if (qz_set_webrtc_base(base)) QZDiagnostics::journal(base.empty() ? "cam_webrtcbase_clear" : "cam_webrtcbase_set");
    }
    if (!record.contains("video_transport")) return;
    auto transport = textField(record, "video_transport");
    if (qz_set_video_transport(transport)) {
        QZDiagnostics::journal(qz_video_transport_is_webrtc() ? "cam_transport_set_webrtc" : "cam_transport_set_rtmp");
    }
    if (transport != "webrtc") qzWhipFailLatched = false;
    bool wanted = qzWhipWanted();
    if (wanted == qzUseWhip) return;
    QZDiagnostics::journal(wanted ? "cam_flip_webrtc" : "cam_flip_rtmp");
    // The wish turns true only with a WebRTC video stack; starting WHIP comes with it.
    if (wanted) return;
    afterDelay(0, [](StreamVC& self) {
        if (self.session_) self.qzStopWhipReturnToRtmp();
    }, true);
}

void StreamVC::qzStopWhipReturnToRtmp() {
    bool rtmpWasStopped = qzWhipRtmpStopped;
    qzWhipTeardownRestoringAudio(rtmpWasStopped);
    if (rtmpWasStopped) startLiveButtonAction();
}

void StreamVC::qzWhipTeardownRestoringAudio(bool restoreAudio) {
    if (!qzWhipVideo && !qzUseWhip) return;
    if (session_) session_->qzSetVideoWhipSink(nullptr);
    qzUseWhip = false;
    qzWhipRtmpStopped = false;
    // Stopping a held WHIP session and handing the audio session back (restoreAudio) need the
    // WebRTC stack; without one no session is ever held.
    static_cast<void>(restoreAudio);
}

std::string StreamVC::qzCapabilityQuery() const {
    return QZRtc::videoAvailable() && hasWebrtcBase() ? "&app_webrtc=1" : "";
}

std::string StreamVC::qzDistressQuery() {
    if (qzWhipFailCount == 0 || qzWhipDistressSent) return "";
    qzWhipDistressSent = true;
    auto reason = qzWhipFailReason.empty() ? std::string("unknown") : qzWhipFailReason;
    QZDiagnostics::journal("cam_whip_distress_" + reason);
    QZDiagnostics::report("webrtc_fail",
                          nlohmann::json{{"role", "cam"}, {"reason", reason}, {"attempts", qzWhipFailCount}}.dump());
    return "&app_webrtc_fail=1&reason=" + reason + "&attempts=" + std::to_string(qzWhipFailCount);
}

void StreamVC::qzOnThermalChange(const base::Notification&) {
    bool hot = sys::ThermalState::current() >= sys::ThermalLevel::serious;
    if (hot == qzThermalHot) return;
    qzThermalHot = hot;
    QZDiagnostics::journal(hot ? "cam_whip_thermal_hot" : "cam_whip_thermal_ok");
}
