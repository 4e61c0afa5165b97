// The camera's state on the monitor: its record as the service keeps it (fetched at once, on the
// poll timer and after a give-up, or pushed over MQTT) and the camera's own MQTT state (online,
// battery, background). The record drives the controls, the header, the offline rule, the stream
// bases and the restart kick; the MQTT state drives the header battery and the plates.
#include <nlohmann/json.hpp>

#include "core/InfoReply.h"
#include "core/QZDiagnostics.h"
#include "core/ServiceAddress.h"
#include "core/link/QZMqttSync.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "monitor/MonitorCameraRecord.h"
#include "monitor/MonitorKeys.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

using nlohmann::json;

constexpr double kStatusAnimation = 1.0;

// The state payload's boolean fields: absent (or null) reads as no.
bool stateFlag(const json& state, const char* key) {
    const json* value = base::values::find(state, key);
    return value && base::values::boolValue(*value);
}

// A text field; any other kind reads as the empty text.
std::string stateText(const json& state, const char* key) {
    const json* value = base::values::find(state, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<double> stateNumber(const json& state, const char* key) {
    const json* value = base::values::find(state, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

}  // namespace

// ---- the record: MQTT, poll and info query ----

void WatchVC::onMqttInfo(const base::Notification& notification) {
    const json* data = base::values::find(notification.userInfo, "data");
    if (data && data->is_array()) updateStreamInfoWithDataArray(*data);
}

void WatchVC::updateInfo() {
    if (camera_->countPollTick(QZMqttSync::shared()->isHealthy())) qzFetchInfoNow();
}

std::string WatchVC::qzCapabilityQuery() const {
    const auto base = qz_webrtc_base();
    return QZRtc::videoAvailable() && base && !base->empty() ? "&app_webrtc=1" : "";
}

std::string WatchVC::qzDistressQuery() {
    if (!qzUseWebRtc_ || qzWhepFailCount() <= 0 || qzWhepDistressSent()) return "";
    setWhepDistressSent(true);
    const std::string reason = QZRtcFailReason::orUnknown(qzWhepFailReason());
    const std::string attempts = std::to_string(qzWhepFailCount());
    QZDiagnostics::journal("mon_webrtc_distress_" + reason);
    // Members in this order; the reason is one of the stack's failure words, escaped all the same.
    QZDiagnostics::report("webrtc_fail", "{\"reason\":" + json(reason).dump() + ",\"attempts\":" + attempts + "}");
    return "&app_webrtc_fail=1&reason=" + net::QueryBuilder::encode(reason) + "&attempts=" + attempts;
}

std::string WatchVC::infoQueryAddress() {
    const auto address =
        ServiceAddress::api("get_info.php", net::QueryBuilder().add("code", codeValue_).add("app_role", "mon"));
    return address + qzCapabilityQuery() + qzDistressQuery();
}

void WatchVC::qzFetchInfoNow() {
    if (codeValue_.empty()) return;
    camera_->queryStarted();
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(infoQueryAddress(), json::object(),
              [self = strongSelf(this)](const net::HttpTask&, const net::Reply& reply) {
                  self->camera_->queryEnded();
                  self->updateStreamInfoWithDataArray(InfoReply::data(reply.data));
              },
              [self = strongSelf(this)](const net::HttpTask&, const net::HttpError&) { self->camera_->queryEnded(); });
}

void WatchVC::qzCheckOnlineNow() {
    if (codeValue_.empty()) return;
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(infoQueryAddress(), json::object(),
              weakly([](WatchVC& self, const net::HttpTask&, const net::Reply& reply) {
                  const json data = InfoReply::data(reply.data);
                  if (!data.is_array() || data.empty() || !data[0].is_object()) return;
                  const auto record = MonitorCameraRecord::read(data[0]);
                  self.onNextTurn([record, raw = data[0]](WatchVC& screen) {
                      screen.qzApplyTransportFields(raw);
                      screen.qzApplyOnlineFlag(record.online, record.lastOnlineAgo);
                  });
              }),
              [](const net::HttpTask&, const net::HttpError&) {});
}

// ---- reading the record ----

void WatchVC::updateStreamInfoWithDataArray(const json& data) {
    if (!data.is_array()) return;
    if (data.empty()) {
        applyIdleCamera();
        return;
    }
    if (!data[0].is_object()) return;
    const auto record = MonitorCameraRecord::read(data[0]);
    qzApplyOnlineFlag(record.online, record.lastOnlineAgo);
    camera_->applyRecord(record);
    applyBaseOverrides(record);
    qzApplyTransportFields(data[0]);
    applyRecordToButtons(record);
    if (record.restart == 1) kickRestart();
}

void WatchVC::applyBaseOverrides(const MonitorCameraRecord& record) {
    if (record.rtmpBase && qz_set_rtmp_base_override(*record.rtmpBase)) {
        QZDiagnostics::journal(record.rtmpBase->empty() ? "mon_rtmpbase_clear" : "mon_rtmpbase_set");
        onNextTurn(&WatchVC::restartRtmpAtCurrentBase);
    }
    if (record.hlsBase && qz_set_hls_base(*record.hlsBase)) {
        QZDiagnostics::journal(record.hlsBase->empty() ? "mon_hlsbase_clear" : "mon_hlsbase_set");
    }
}

// A new RTMP base plays at once, but only on a screen that still shows RTMP playback.
void WatchVC::restartRtmpAtCurrentBase() {
    if (!qzMayRestartRtmp()) return;
    np_->stop(true);
    np_->setInputAddress(qzRtmpAddress());
    np_->start();
}

void WatchVC::applyRecordToButtons(const MonitorCameraRecord& record) {
    applyRecordingMark(record.recording);
    motionButton_->setEnabled(true);
    soundDetectorButton_->setEnabled(true);
    const auto& camera = *camera_;
    applyToggleState(camera.screenLocked(), *lockButton_);
    applyToggleState(camera.motionDetection() == 1, *motionButton_);
    applyToggleState(camera.soundDetection() == 1, *soundDetectorButton_);
    const std::optional<double> battery =
        record.batteryLevel > 0 ? std::optional<double>(record.batteryLevel) : std::nullopt;
    ui::animate(kStatusAnimation, [&] { qzApplyHeaderNetwork(record.networkType, battery, "info"); });
    applyChargingMark(record.charging);
    applyToggleState(camera.torchOn(), *torchModeButton_);
    applyQualityLevel(record.hdLevel);
    applyHDButtonState(camera.hdOn());
    applyToggleState(camera.frontCameraInUse(), *cameraModeButton_);
    qzApplyTorchAvailability();
    applyToggleState(camera.nightModeOn(), *enableNightModeButton_);
}

// No record: the controls of a camera that does nothing; the online state, the quality level and
// the header's known values stay.
void WatchVC::applyIdleCamera() {
    applyRecordingMark(false);
    motionButton_->setEnabled(true);
    soundDetectorButton_->setEnabled(true);
    applyToggleState(camera_->motionDetection() == 1, *motionButton_);
    applyToggleState(camera_->soundDetection() == 1, *soundDetectorButton_);
    camera_->applyIdle();
    applyToggleState(false, *lockButton_);
    applyToggleState(false, *torchModeButton_);
    applyHDButtonState(false);
    applyToggleState(false, *cameraModeButton_);
    qzApplyTorchAvailability();
    applyToggleState(false, *enableNightModeButton_);
    applyChargingMark(false);
    ui::animate(kStatusAnimation, [&] { qzApplyHeaderNetwork(std::string(), std::nullopt, "info"); });
}

void WatchVC::applyRecordingMark(bool recording) {
    recordingDot_->setHidden(!recording);
    recordingTimerLabel_->setHidden(!recording);
    recordingTimerLabel_->setText(recording ? "REC" : "");
}

void WatchVC::applyChargingMark(bool charging) {
    ui::animate(kStatusAnimation, [&] { statusLine_.setCharging(charging); });
}

// The person's own change wins over a record that may have been written before it.
void WatchVC::applyQualityLevel(std::optional<int32_t> level) {
    if (!camera_->acceptRecordQualityLevel(level, base::Clock::wallTime())) return;
    base::UserDefaults::standard().setInteger(camera_->qualityLevel(), MonitorKey::kQualityLevel);
}

// The camera asks its viewers to restart playback: at most every 8 s, and only while this screen
// shows its playback in a window (a restart under a covering screen, in the background or after
// the screen left would play the camera where nobody sees it).
void WatchVC::kickRestart() {
    if (!qzMayStartPlayback() || !camera_->takeRestartKick(base::Clock::wallTime())) return;
    QZDiagnostics::journal("mon_restart_kick");
    if (qzUseWebRtc_) {
        qzWhepRestart();
        return;
    }
    np_->stop(false);
    afterDelay(kRestartKickDelay, [](WatchVC& self) {
        if (!self.qzMayRestartRtmp()) return;
        self.np_->setInputAddress(self.qzRtmpAddress());
        self.np_->start();
    });
}

// ---- the offline rule ----

void WatchVC::qzApplyOnlineFlag(const std::optional<std::string>& online, int64_t agoSeconds) {
    if (!online || online->empty()) return;
    if (*online != "0") {
        qzHideOfflineUI();
        return;
    }
    const bool recovering = stallPending() || qzStallAttempt() > 0 || playerView_->isHidden();
    // A picture that visibly plays outweighs the service's offline flag.
    if (didStartPlaying_ && !qzOfflinePlate() && !recovering) return;
    qzShowOfflineUIWithAgo(agoSeconds);
}

// ---- the camera's MQTT state ----

void WatchVC::qzOnMqttState(const base::Notification& notification) {
    const json* found = base::values::find(notification.userInfo, "state");
    if (!found || !found->is_object()) return;
    const json state = *found;
    base::RunLoop::main().post([self = strongSelf(this), state] {
        self->qzCamTalkWhep_ = stateFlag(state, "talk_whep");
        self->confirmTalkTransport(stateText(state, "talk_proto"));
        if (const auto battery = stateNumber(state, "battery")) {
            self->qzApplyHeaderNetwork(std::nullopt, battery, "mqtt");
        }
        if (const auto volume = stateNumber(state, "vol")) self->qzCamVolume_ = volume;
        self->hearCameraOnTalk(stateNumber(state, "vol").has_value(), stateFlag(state, "talk_play"));
        const json* online = base::values::find(state, "online");
        if (base::values::isNullOrMissing(online)) return;
        self->qzKnownOnline_ = base::values::boolValue(*online);
        if (*self->qzKnownOnline_) {
            self->qzHideOfflineUI();
            if (stateFlag(state, "bg")) {
                self->qzShowCamBgUI();
            } else {
                self->qzHideCamBgUI();
            }
        } else if (base::Clock::wallTime() - self->qzLastAliveTs() > kLastWillAliveWindow) {
            QZDiagnostics::journal("mon_offline_lwt");
            self->qzShowOfflineUIWithAgo(-1);
        }
    });
}
