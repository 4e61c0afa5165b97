/*
 * Runs the camera's WHIP publish as one part of the screen. A record's transport fields decide
 * whether WHIP is wanted. The WHIP session starts beside a running RTMP live session and stops it
 * once ready. A failure tears WHIP down, restarts RTMP if this part had stopped it, latches WHIP
 * off and asks the service at once. Screen settings (microphone mute, quality level, heat) and the
 * talk mute drive the session's audio and bitrate. failCount_ and failReason_ feed a one-shot
 * distress query suffix, and an RTMP connection may start the installation's one audio probe.
 */
#include "camera/StreamWhipPublisher.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "camera/publish/YMLiveSession.h"
#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"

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
    // Callers here read a key only after contains() found it. A number or null value yields the
    // empty text.
    const auto& value = record[key];
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

// callAudioOptions_ is used both when entering call audio and when restoring it after teardown.
StreamWhipPublisher::StreamWhipPublisher(const ui::ViewController& screen, uint32_t callAudioOptions)
    : ScreenPart(screen), callAudioOptions_(callAudioOptions) {}

// A session still held at destruction is stopped.
StreamWhipPublisher::~StreamWhipPublisher() {
    if (whipVideo_) whipVideo_->stop();
}

// Null both without a live session and with one that is not running. The start uses this to decide
// whether to defer.
YMLiveSession* StreamWhipPublisher::runningLiveSession() {
    auto* live = whipLiveSession();
    return live && live->running() ? live : nullptr;
}

// ---- The wish ----

bool StreamWhipPublisher::qzWhipWanted() const {
    // All four must hold: transport webrtc, RTC video available, a WebRTC base known, and no
    // latched failure.
    return qz_video_transport_is_webrtc() && QZRtc::videoAvailable() && qz_has_webrtc_base() && !failLatched_;
}

void StreamWhipPublisher::qzApplyTransportFields(const nlohmann::json& record) {
    if (!record.is_object()) return;
    // The base changes only when the key is present, and empty text clears it. The journal entry
    // is written only when the setter reports a change.
    if (record.contains("webrtc_base")) {
        auto base = textField(record, "webrtc_base");
        if (qz_set_webrtc_base(base)) QZDiagnostics::journal(base.empty() ? "cam_webrtcbase_clear" : "cam_webrtcbase_set");
    }
    if (!record.contains("video_transport")) return;
    auto transport = textField(record, "video_transport");
    if (qz_set_video_transport(transport)) {
        QZDiagnostics::journal(qz_video_transport_is_webrtc() ? "cam_transport_set_webrtc" : "cam_transport_set_rtmp");
    }
    // Any transport other than "webrtc", including a non-text value read as empty, lifts the
    // latch. A record repeating "webrtc" keeps WHIP latched off.
    if (transport != "webrtc") failLatched_ = false;
    bool wanted = qzWhipWanted();
    // Compared with inUse_, so a record repeating the current choice does nothing.
    if (wanted == inUse_) return;
    QZDiagnostics::journal(wanted ? "cam_flip_webrtc" : "cam_flip_rtmp");
    // Runs on a later turn; a part without a live session by then does nothing.
    afterDelay(0, [wanted](StreamWhipPublisher& self) {
        if (!self.whipLiveSession()) return;
        if (wanted) {
            self.qzStartWhipPublish();
        } else {
            self.qzStopWhipReturnToRtmp();
        }
    });
}

// ---- Events of the screen ----

void StreamWhipPublisher::onRtmpStarting() { qzWhipTeardownRestoringAudio(rtmpStopped_); }

// Every RTMP connection may start the probe. A deferred WHIP start rechecks the wish, since the
// transport may have changed while waiting.
void StreamWhipPublisher::onRtmpConnected() {
    qzMaybeRunAdmProbe();
    if (!deferred_) return;
    deferred_ = false;
    if (qzWhipWanted() && !inUse_) qzStartWhipPublish();
}

void StreamWhipPublisher::onSettingsChanged(const Settings& settings) {
    // Compared before settings_ is replaced, so only what changed is reapplied. A level or heat
    // change both redo the bitrate.
    bool audioChanged = settings.microphoneMuted != settings_.microphoneMuted;
    bool qualityChanged = settings.qualityLevel != settings_.qualityLevel || settings.thermalHot != settings_.thermalHot;
    settings_ = settings;
    if (audioChanged) qzWhipApplyAudioEnabled();
    if (qualityChanged) qzWhipApplyQuality();
}

// Stored even without a session, though qzWhipOnReady re-reads it from whipTalkPlaying().
void StreamWhipPublisher::qzWhipSetTalkMuted(bool muted) {
    if (muted == talkMuted_) return;
    talkMuted_ = muted;
    if (!whipVideo_) return;
    qzWhipApplyAudioEnabled();
    QZDiagnostics::journal(muted ? "cam_whip_talkmute_on" : "cam_whip_talkmute_off");
}

// Leaving tears down without restoring audio and without restarting RTMP.
void StreamWhipPublisher::onScreenLeft() { qzWhipTeardownRestoringAudio(false); }

// ---- Starting and its outcomes ----

void StreamWhipPublisher::qzStartWhipPublish() {
    // A held session makes a second start a no-op.
    if (whipVideo_) return;
    auto code = whipCode();
    auto url = StreamPathScheme::whipURL(code);
    if (code.empty() || !url || !QZRtc::videoAvailable()) return;
    if (!runningLiveSession()) {
        // The RTMP start has not run yet (a transport change also rebuilds the session for HD):
        // WHIP starts once RTMP connects, or with the next record that carries a transport.
        deferred_ = true;
        QZDiagnostics::journal("cam_whip_defer_rtmp");
        return;
    }
    deferred_ = false;
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                            callAudioOptions_);
    // inUse_ is set before the call, so when no session comes back, the teardown in qzWhipFail
    // still runs and resets the flags.
    inUse_ = true;
    rtmpStopped_ = false;
    // Start time for the time-to-first-frame reported on ready.
    startedAt_ = base::Clock::wallTime();
    QZDiagnostics::journal("cam_whip_start");
    whipVideo_ = QZRtc::qzWhipPublishVideoToURL(
        *url, StreamPathScheme::kCameraWhipDeadline, weakly(&StreamWhipPublisher::qzWhipOnReady),
        weakly([](StreamWhipPublisher& self, const std::string& reason) {
            // A late failure after teardown is dropped.
            if (self.whipVideo_) self.qzWhipFail(reason);
        }));
    // An immediate failure ran its callback before a session was held, so it did nothing.
    if (!whipVideo_) qzWhipFail("no_sdk");
}

void StreamWhipPublisher::qzWhipOnReady() {
    if (!whipVideo_) return;
    int64_t publishMs = whipVideo_->negotiateMs();
    // Example: started at 100.0 s and ready at 101.25 s gives a ttf of 1250 ms. Without a start
    // time, ttf falls back to the negotiation milliseconds.
    int64_t ttf = startedAt_ ? std::llround((base::Clock::wallTime() - *startedAt_) * 1000) : publishMs;
    auto* live = whipLiveSession();
    if (live) live->qzSetVideoWhipSink(whipVideo_);
    talkMuted_ = whipTalkPlaying();
    // rtmpStopped_ records that this part stopped RTMP, so a later teardown restores audio and
    // restarts it.
    if (live && live->running()) {
        live->stopLive();
        rtmpStopped_ = true;
    }
    if (live) live->qzRestartAudioCapture();
    qzWhipApplyAudioEnabled();
    QZDiagnostics::journal("cam_whip_audio");
    // Ready clears the failure run, so a later failure may send a new distress suffix.
    failCount_ = 0;
    distressSent_ = false;
    qzWhipApplyQuality();
    whipShowOnline();
    QZDiagnostics::journal("cam_whip_ready");
    QZDiagnostics::report("whip_pub", nlohmann::ordered_json{{"pub_ms", publishMs}, {"ttf", ttf}}.dump());
}

void StreamWhipPublisher::qzWhipFail(const std::string& reason) {
    // The count grows across failures and is reset only on ready. Each failure latches WHIP off
    // until a non-webrtc transport arrives.
    failReason_ = QZRtcFailReason::orUnknown(reason);
    ++failCount_;
    failLatched_ = true;
    QZDiagnostics::journal("cam_whip_fail_" + failReason_);
    if (failReason_ == "no_h264") QZDiagnostics::journal("cam_whip_codec");
    qzStopWhipReturnToRtmp();
    qzWhipNotifyServerNow();
}

void StreamWhipPublisher::qzStopWhipReturnToRtmp() {
    // Read first, because the teardown clears it.
    bool rtmpWasStopped = rtmpStopped_;
    qzWhipTeardownRestoringAudio(rtmpWasStopped);
    if (rtmpWasStopped) startLiveButtonAction();
}

void StreamWhipPublisher::qzWhipTeardownRestoringAudio(bool restoreAudio) {
    // Runs when a session is held or a start is in progress; otherwise nothing is reset.
    if (!whipVideo_ && !inUse_) return;
    auto* live = whipLiveSession();
    if (live) live->qzSetVideoWhipSink(nullptr);
    // The member is cleared before stop, so a failure callback raised meanwhile finds no session
    // and is dropped.
    auto held = std::exchange(whipVideo_, nullptr);
    if (held) held->stop();
    inUse_ = false;
    rtmpStopped_ = false;
    // With no session held, only the flags are reset: no journal entry and no audio restore.
    if (!held) return;
    QZDiagnostics::journal("cam_whip_stop");
    if (!restoreAudio) return;
    QZRtc::restoreAudioToCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                                  callAudioOptions_);
    if (live) live->qzRestartAudioCapture();
}

// ---- Audio and quality of the WHIP session ----

void StreamWhipPublisher::qzWhipApplyAudioEnabled() {
    // Audio is on only while the microphone is unmuted and no monitor is talking.
    if (whipVideo_) whipVideo_->setAudioEnabled(!settings_.microphoneMuted && !talkMuted_);
}

void StreamWhipPublisher::qzWhipApplyQuality() {
    if (!whipVideo_) return;
    auto quality = whipQuality(settings_.thermalHot, settings_.qualityLevel);
    whipVideo_->setVideoMaxBitrate(quality.maxBitrate, quality.scaleDownBy);
}

// ---- Telling the service ----

std::string StreamWhipPublisher::qzCapabilityQuery() const {
    return QZRtc::videoAvailable() && qz_has_webrtc_base() ? "&app_webrtc=1" : "";
}

std::string StreamWhipPublisher::qzDistressQuery() {
    // Example: two failures with "no_h264" give "&app_webrtc_fail=1&reason=no_h264&attempts=2"
    // once. After that it returns empty until ready resets the run.
    if (failCount_ == 0 || distressSent_) return "";
    distressSent_ = true;
    // A failure never leaves the reason empty.
    QZDiagnostics::journal("cam_whip_distress_" + failReason_);
    QZDiagnostics::report("webrtc_fail",
                          nlohmann::json{{"role", "cam"}, {"reason", failReason_}, {"attempts", failCount_}}.dump());
    return "&app_webrtc_fail=1&reason=" + failReason_ + "&attempts=" + std::to_string(failCount_);
}

// ---- The installation's one audio probe ----

void StreamWhipPublisher::qzMaybeRunAdmProbe() {
    auto& defaults = base::UserDefaults::standard();
    // Skipped once the installation is marked, without RTC, or while a probe runs.
    if (defaults.boolForKey(kAdmProbeDoneKey) || !QZRtc::available() || admProbeInFlight_) return;
    // Marked done before it runs: a probe that never finishes is not tried again either.
    admProbeInFlight_ = true;
    defaults.setBool(true, kAdmProbeDoneKey);
    afterDelay(kAdmProbeStartDelay, &StreamWhipPublisher::runAdmProbe);
}

void StreamWhipPublisher::runAdmProbe() {
    // Returning here leaves the in-flight flag set, and the stored mark prevents any later run.
    if (!whipLiveSession()) return;
    auto probe = QZRtc::startAudioProbe();
    // Without a probe, the in-flight flag is cleared, but the stored mark stays.
    if (!probe) {
        admProbeInFlight_ = false;
        QZDiagnostics::journal("cam_adm_probe_no_sdk");
        return;
    }
    // Locked by hand: the probe is stopped even when the screen has gone.
    base::RunLoop::main().postAfter(kAdmProbeMeasureDelay, [weak = weakPart(), probe] {
        auto self = weak.lock();
        auto* live = self ? self->whipLiveSession() : nullptr;
        if (!live) {
            QZRtc::stopAudioProbe(probe);
            return;
        }
        // An empty result is journaled bare but reported as "?".
        live->qzStartAdmProbeForSeconds(kAdmProbeSeconds, [weak, probe](const std::string& result) {
            QZRtc::stopAudioProbe(probe);
            QZDiagnostics::journal("cam_adm_probe_" + result);
            QZDiagnostics::report("adm_probe", nlohmann::json{{"result", result.empty() ? std::string("?") : result}}.dump());
            // The completion comes on the main queue; locked by hand as above.
            auto self = weak.lock();
            if (!self) return;
            self->admProbeInFlight_ = false;
            self->whipProbeFinished();
        });
    });
}
