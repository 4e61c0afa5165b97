// StreamVC: applying the camera's state record, from MQTT, from the screen's own info poll or
// from the info query that tells the service of a WHIP failure.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "camera/CameraInfoRecord.h"
#include "camera/CameraKeys.h"
#include "camera/StreamVC.h"
#include "camera/StreamVCProcessState.h"
#include "camera/detect/CaptureKeys.h"
#include "core/link/StreamPathScheme.h"
#include "camera/publish/NightPicture.h"
#include "core/InfoReply.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "core/QZDiagnostics.h"
#include "core/ServiceAddress.h"
#include "core/link/QZMqttSync.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace {

// While MQTT is healthy only every sixth poll tick goes out: ticks 1, 7, 13 ...
constexpr uint64_t kHealthyPollEvery = 6;
// A record's quality level does not override the camera's own button for this long (seconds).
constexpr double kLocalLevelGuard = 3;
// At most one restart per this many seconds for a publishing address that is not the expected one.
constexpr double kAddressRestartPause = 60;

// Process-wide, not per screen: reopening the camera screen neither restarts the poll count nor
// lifts the pause between address restarts.
uint64_t infoPollTicks = 0;
double lastAddressRestartAt = 0;

}  // namespace

void resetStreamScreenProcessState() {
    infoPollTicks = 0;
    lastAddressRestartAt = 0;
}

// ---- The two roads in ----

void StreamVC::updateInfo() {
    ++infoPollTicks;
    if (mqtt_->isHealthy() && infoPollTicks % kHealthyPollEvery != 1) return;
    if (infoPollInFlight_) return;
    infoPollInFlight_ = true;
    net::QueryBuilder query;
    query.add("code", codeString_);
    appendCameraRoleQuery(query);
    auto visit = generation_;
    auto applyWhileShown = weakly([visit](StreamVC& self, const std::string& reply) {
        if (self.generation_ == visit && !self.left_) self.applyPollReply(reply);
    });
    auto answered = weakly([](StreamVC& self) { self.infoPollInFlight_ = false; });
    httpClient_->get(
        ServiceAddress::api("get_info.php", query), nullptr,
        [applyWhileShown, answered](const net::HttpTask&, const net::Reply& reply) {
            answered();
            applyWhileShown(reply.data);
        },
        [answered](const net::HttpTask&, const net::HttpError& error) {
            answered();
            base::Log::log("Cant get_info.php error=" + error.localizedDescription);
        });
}

void StreamVC::applyPollReply(const std::string& reply) {
    // Only a record array is applied (an empty one means all off): a refusal says nothing about
    // the camera's settings, whatever "data" it carries.
    const auto data = InfoReply::data(reply);
    if (data.is_array()) updateStreamInfoWithDataArray(data, true);
}

void StreamVC::qzWhipNotifyServerNow() {
    auto code = storedCode();
    if (code.empty()) return;
    net::QueryBuilder query;
    query.add("code", code);
    appendCameraRoleQuery(query);
    sendServiceRequest("get_info.php", query, weakly([](StreamVC& self, const std::string& reply) {
        if (self.left_) return;
        // As on the poll.
        const auto data = InfoReply::data(reply);
        if (data.is_array()) self.updateStreamInfoWithDataArray(data, false);
    }));
}

void StreamVC::onMqttInfo(const base::Notification& notification) {
    const auto* data = base::values::find(notification.userInfo, "data");
    if (!data || !data->is_array()) return;
    const auto* retained = base::values::find(notification.userInfo, "retained");
    // A retained copy replayed by the broker is old news for the brightness.
    bool isRetainedCopy = retained && base::values::boolValue(*retained);
    updateStreamInfoWithDataArray(*data, !isRetainedCopy);
}

// ---- Applying one record ----

void StreamVC::updateStreamInfoWithDataArray(const nlohmann::json& records, bool applyBright) {
    bool hasRecord = records.is_array() && !records.empty();
    auto record = hasRecord ? CameraInfoRecord::read(records.front()) : CameraInfoRecord{};
    if (hasRecord) {
        applyQualityLevel(record);
        applyRtmpBase(record);
        qzApplyTransportFields(records.front());
    }
    applyAutoRecording(record);
    applyHd(record);
    applyLock(record);
    applyNightMode(record);
    if (qzBrightBaselineSent_ && applyBright) ui::Screen::main().setBrightness(record.brightLevel / 10);
    if (record.btnRestart == 1) restartBtn();
    setTorchEnabled(record.torch != 0);
    applyCameraPosition(record);
    applyDetection(record);
}

void StreamVC::applyQualityLevel(const CameraInfoRecord& record) {
    int32_t level = record.hdLevel.value_or(storedWhipQualityLevel());
    if (level == qzWhipQualityLevel_) return;
    if (base::Clock::wallTime() - qzWhipLevelTouchedAt_ <= kLocalLevelGuard) return;
    qzWhipQualityLevel_ = level;
    if (record.hdLevel) base::UserDefaults::standard().setInteger(level, CameraKey::kWhipQualityLevel);
    QZDiagnostics::journal("cam_whip_level_" + std::to_string(level));
    tellWhipSettings();
    qzApplyQualityLevelButton();
}

void StreamVC::applyRtmpBase(const CameraInfoRecord& record) {
    if (record.rtmpBase && qz_set_rtmp_base_override(*record.rtmpBase)) {
        QZDiagnostics::journal(record.rtmpBase->empty() ? "cam_rtmpbase_clear" : "cam_rtmpbase_set");
        restartForHD();
        return;
    }
    restartOnAddressMismatch();
}

void StreamVC::restartOnAddressMismatch() {
    if (!session_ || !session_->running()) return;
    auto running = session_->streamInfo()->url;
    if (running.empty()) return;
    auto expected = StreamPathScheme::rtmpURL(codeString_);
    if (expected && running == *expected) return;
    auto now = base::Clock::wallTime();
    if (now - lastAddressRestartAt <= kAddressRestartPause) return;
    lastAddressRestartAt = now;
    restartForHD();
}

void StreamVC::applyAutoRecording(const CameraInfoRecord& record) {
    auto recording = record.autoRecording();
    base::UserDefaults::standard().setInteger(recording.seconds, CaptureKey::kRecordTimeSetting);
    base::UserDefaults::standard().setBool(recording.onMotion, CaptureKey::kAutoVideoDetectorRecord);
    base::UserDefaults::standard().setBool(recording.onSound, CaptureKey::kAutoAudioDetectorRecord);
}

void StreamVC::applyHd(const CameraInfoRecord& record) {
    bool wasOn = hdEnabled_;
    bool on = record.hd != 0;
    hdEnabled_ = on;
    applyHDButtonState(on);
    if (!on) base::Timer::cancel(hdTimer_);
    if (qzWhipVideo()) {
        if (on != wasOn) QZDiagnostics::journal(on ? "cam_whip_quality_hd" : "cam_whip_quality_sd");
    } else if ((on || qz_video_transport_is_webrtc()) != qzSessionBuiltHd_) {
        restartForHD();
    }
    if (on && !wasOn) {
        // HD switches itself off again: the camera asks the service when the timer fires.
        base::Timer::cancel(hdTimer_);
        hdTimer_ = scheduleTimer(kHdOffDelay, false, [](StreamVC& self) { self.enableHDVideo(); });
    }
}

void StreamVC::applyLock(const CameraInfoRecord& record) {
    if (!lockView_) return;
    lockView_->setHidden(!record.locked);
    if (record.locked) view()->bringSubviewToFront(lockView_);
}

void StreamVC::applyNightMode(const CameraInfoRecord& record) {
    bool was = base::UserDefaults::standard().boolForKey(CaptureKey::kNightModeEnabled);
    bool on = record.nightMode != 0;
    base::UserDefaults::standard().setBool(on, CaptureKey::kNightModeEnabled);
    if (on != was) QZDiagnostics::journal(on ? "cam_night_on" : "cam_night_off");
}

void StreamVC::applyCameraPosition(const CameraInfoRecord& record) {
    auto live = session();
    if (!live) return;
    auto wanted = record.camera != 0 ? media::CaptureDevicePosition::front : media::CaptureDevicePosition::back;
    auto current = live->captureDevicePosition();
    // The capture ignores a request for the camera in use and otherwise runs a switch.
    live->setCaptureDevicePosition(wanted);
    if (wanted != current) {
        QZDiagnostics::journal(wanted == media::CaptureDevicePosition::front ? "cam_switch_front" : "cam_switch_back");
    }
}

void StreamVC::applyDetection(const CameraInfoRecord& record) {
    base::UserDefaults::standard().setBool(record.audioMotion != 0, CaptureKey::kAudioMotionEnabled);
    base::UserDefaults::standard().setBool(record.videoMotion != 0, CaptureKey::kVideoMotionEnabled);
}
