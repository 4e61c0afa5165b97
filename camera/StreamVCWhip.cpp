// StreamVC: publishing over WHIP when the service asks for WebRTC. The transport fields of the
// camera's record decide; the WHIP publish starts beside the running RTMP publish and replaces it
// once ready; a failure brings RTMP back, latches WHIP off until the transport changes and tells
// the service once. Also here: the WHIP session's audio (off while the user mutes or a monitor
// talks) and quality (three levels, capped when the phone runs hot), the query suffixes that
// tell the service about WebRTC, and the one-time audio probe of an installation.
#include <cmath>

#include <nlohmann/json.hpp>

#include "camera/StreamVC.h"
#include "core/link/StreamPathScheme.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OutsideJson.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/media/AudioSession.h"
#include "platform/net/QueryBuilder.h"
#include "platform/system/ThermalState.h"

namespace {

// YES once the audio probe ran on this installation.
constexpr const char* kAdmProbeDoneKey = "qz_adm_probe_done";

// Maximum video bitrate (bit/s) and resolution scale-down of a WHIP quality.
struct WhipQuality {
    int32_t maxBitrate;
    double scaleDownBy;
};

WhipQuality whipQuality(bool thermalHot, int32_t level) {
    if (thermalHot) return {800000, 2.0};
    if (level <= 0) return {4000000, 1.0};
    if (level == 1) return {2500000, 1.5};
    return {1000000, 2.0};
}

// The text of a record field; the empty text when it is not text.
std::string textField(const nlohmann::json& record, const char* key) {
    const auto& value = record[key];
    return value.is_string() ? value.get<std::string>() : std::string();
}

void useCallAudio() {
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                            StreamVC::kCallAudioOptions);
}

}  // namespace

// ---- The wish ----

bool StreamVC::qzWhipWanted() const {
    return qz_video_transport_is_webrtc() && QZRtc::videoAvailable() && qz_has_webrtc_base() && !whip_->failLatched();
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
    if (transport != "webrtc") whip_->setFailLatched(false);
    bool wanted = qzWhipWanted();
    if (wanted == whip_->inUse()) return;
    QZDiagnostics::journal(wanted ? "cam_flip_webrtc" : "cam_flip_rtmp");
    afterDelayThisVisit(0, [wanted](StreamVC& self) {
        if (!self.session_) return;
        if (wanted) {
            self.qzStartWhipPublish();
        } else {
            self.qzStopWhipReturnToRtmp();
        }
    }, true);
}

// ---- Starting and its outcomes ----

void StreamVC::qzStartWhipPublish() {
    if (whip_->session()) return;
    auto code = storedCode();
    auto url = StreamPathScheme::whipURL(code);
    if (code.empty() || !url || !QZRtc::videoAvailable()) return;
    if (!session_ || !session_->running()) {
        // The RTMP start has not run yet (a transport change also rebuilds the session for HD):
        // WHIP starts once RTMP connects, or with the next record that carries a transport.
        whip_->setDeferred(true);
        QZDiagnostics::journal("cam_whip_defer_rtmp");
        return;
    }
    whip_->setDeferred(false);
    useCallAudio();
    // An immediate failure ran its callback before a session was held, so it did nothing.
    if (!whip_->start(*url, StreamPathScheme::kCameraWhipDeadline)) qzWhipFail("no_sdk");
}

void StreamVC::qzWhipOnReady() {
    const auto& video = whip_->session();
    if (!video) return;
    int64_t publishMs = video->negotiateMs();
    const auto& startedAt = whip_->startedAt();
    int64_t ttf = startedAt ? std::llround((base::Clock::wallTime() - *startedAt) * 1000) : publishMs;
    if (session_) session_->qzSetVideoWhipSink(video);
    whip_->setTalkMuted(talk_->isPlaying());
    if (session_ && session_->running()) {
        session_->stopLive();
        whip_->setRtmpStopped(true);
    }
    if (session_) session_->qzRestartAudioCapture();
    qzWhipApplyAudioEnabled();
    QZDiagnostics::journal("cam_whip_audio");
    whip_->clearFailureRun();
    qzWhipApplyQuality();
    showState("Online", true);
    QZDiagnostics::journal("cam_whip_ready");
    QZDiagnostics::report("whip_pub", nlohmann::ordered_json{{"pub_ms", publishMs}, {"ttf", ttf}}.dump());
}

void StreamVC::qzWhipFail(const std::string& reason) {
    whip_->noteFailure(reason);
    QZDiagnostics::journal("cam_whip_fail_" + whip_->failReason());
    if (whip_->failReason() == "no_h264") QZDiagnostics::journal("cam_whip_codec");
    qzStopWhipReturnToRtmp();
    qzWhipNotifyServerNow();
}

void StreamVC::qzStartDeferredWhip() {
    if (!whip_->deferred()) return;
    whip_->setDeferred(false);
    if (qzWhipWanted() && !whip_->inUse()) qzStartWhipPublish();
}

void StreamVC::qzStopWhipReturnToRtmp() {
    bool rtmpWasStopped = whip_->rtmpStopped();
    qzWhipTeardownRestoringAudio(rtmpWasStopped);
    if (rtmpWasStopped) startLiveButtonAction();
}

void StreamVC::qzWhipTeardownRestoringAudio(bool restoreAudio) {
    if (!whip_->session() && !whip_->inUse()) return;
    if (session_) session_->qzSetVideoWhipSink(nullptr);
    auto held = whip_->release();
    if (!held) return;
    QZDiagnostics::journal("cam_whip_stop");
    if (!restoreAudio) return;
    QZRtc::restoreAudioToCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                                  kCallAudioOptions);
    if (session_) session_->qzRestartAudioCapture();
}

// ---- Audio and quality of the WHIP session ----

void StreamVC::qzWhipApplyAudioEnabled() {
    whip_->applyAudio(base::UserDefaults::standard().boolForKey(DefaultsKey::kIsStreamMuted));
}

void StreamVC::qzWhipApplyQuality() {
    if (!whip_->session()) return;
    auto quality = whipQuality(qzThermalHot_, qzWhipQualityLevel_);
    whip_->session()->setVideoMaxBitrate(quality.maxBitrate, quality.scaleDownBy);
}

void StreamVC::qzOnThermalChange(const base::Notification&) {
    bool hot = sys::ThermalState::current() >= sys::ThermalLevel::serious;
    if (hot == qzThermalHot_) return;
    qzThermalHot_ = hot;
    QZDiagnostics::journal(hot ? "cam_whip_thermal_hot" : "cam_whip_thermal_ok");
    qzWhipApplyQuality();
}

void StreamVC::qzOnMqttTalkWhipMute(const base::Notification& notification) {
    const auto* talk = base::values::find(notification.userInfo, "talk");
    bool talking = talk && base::values::boolValue(*talk);
    onNextTurn([talking](StreamVC& self) { self.qzWhipSetTalkMuted(talking); });
}

void StreamVC::qzWhipSetTalkMuted(bool muted) {
    if (muted == whip_->talkMuted()) return;
    whip_->setTalkMuted(muted);
    if (!whip_->session()) return;
    qzWhipApplyAudioEnabled();
    QZDiagnostics::journal(muted ? "cam_whip_talkmute_on" : "cam_whip_talkmute_off");
}

// ---- Telling the service ----

std::string StreamVC::qzCapabilityQuery() const {
    return QZRtc::videoAvailable() && qz_has_webrtc_base() ? "&app_webrtc=1" : "";
}

std::string StreamVC::qzDistressQuery() { return whip_->takeDistressQuery(); }

void StreamVC::qzWhipNotifyServerNow() {
    auto code = storedCode();
    if (code.empty()) return;
    net::QueryBuilder query;
    query.add("code", code);
    appendCameraRoleQuery(query);
    sendServiceRequest("get_info.php", query, weakly([](StreamVC& self, const std::string& reply) {
        if (self.isLeft()) return;
        auto parsed = base::OutsideJson::parse(reply, base::OutsideJson::Kind::serviceReply);
        // Only a record array is applied (an empty one means all off): a refusal or a reply without
        // one says nothing about the camera's settings, as on the poll.
        const auto* data = base::values::find(parsed, "data");
        if (data && data->is_array()) self.updateStreamInfoWithDataArray(*data, false);
    }));
}

// ---- The installation's one audio probe ----

void StreamVC::qzMaybeRunAdmProbe() {
    auto& defaults = base::UserDefaults::standard();
    if (defaults.boolForKey(kAdmProbeDoneKey) || !QZRtc::available() || qzAdmProbeInFlight_) return;
    // Marked done before it runs: a probe that never finishes is not tried again either.
    qzAdmProbeInFlight_ = true;
    defaults.setBool(true, kAdmProbeDoneKey);
    afterDelayThisVisit(kAdmProbeStartDelay, [](StreamVC& self) {
        if (!self.session_) return;
        auto probe = QZRtc::startAudioProbe();
        if (!probe) {
            self.qzAdmProbeInFlight_ = false;
            QZDiagnostics::journal("cam_adm_probe_no_sdk");
            return;
        }
        base::RunLoop::main().postAfter(kAdmProbeMeasureDelay, [weak = self.weakSelf(&self), probe] {
            auto self = weak.lock();
            if (!self || !self->session_) {
                QZRtc::stopAudioProbe(probe);
                return;
            }
            auto probeDone = self->weakly([](StreamVC& screen) { screen.qzAdmProbeInFlight_ = false; });
            self->session_->qzStartAdmProbeForSeconds(kAdmProbeSeconds, [probeDone, probe](const std::string& result) {
                QZRtc::stopAudioProbe(probe);
                QZDiagnostics::journal("cam_adm_probe_" + result);
                QZDiagnostics::report("adm_probe",
                                      nlohmann::json{{"result", result.empty() ? std::string("?") : result}}.dump());
                probeDone();
                releaseFreedMemorySoon();
            });
        });
    }, true);
}
