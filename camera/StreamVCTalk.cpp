// StreamVC: playing the monitor's talk-back. A talk command from MQTT starts playback over WHEP
// (the monitor publishes over WHIP and this phone can play it) or through the RTMP player, a
// change of the monitor's protocol switches, a WHEP failure falls back to RTMP, and the stop
// command, the safety timer or leaving the screen end it with one "talk_play" report. After
// WHEP the camera's own microphone capture is restored, and every stop checks 3 s later that
// the microphone still delivers.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "camera/StreamVC.h"
#include "core/link/StreamPathScheme.h"
#include "core/QZDiagnostics.h"
#include "core/link/QZMqttSync.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"
#include "platform/media/AudioSession.h"

namespace {

constexpr const char* kProtoRtmp = "rtmp";
constexpr const char* kProtoWhep = "whep";

int64_t millisSince(const std::optional<double>& start) {
    if (!start) return 0;
    return std::llround((base::Clock::wallTime() - *start) * 1000);
}

}  // namespace

// ---- Commands ----

void StreamVC::qzOnMqttTalk(const base::Notification& notification) {
    const auto* talk = base::values::find(notification.userInfo, "talk");
    bool start = talk && base::values::boolValue(*talk);
    const auto* found = base::values::find(notification.userInfo, "proto");
    nlohmann::json proto = found ? *found : nlohmann::json();
    base::RunLoop::main().post([self = strongSelf(), start, proto] {
        if (self->isLeft()) return;
        if (start) {
            self->qzTalkStartWithProto(proto);
        } else {
            self->qzTalkStop("signal");
        }
    });
}

void StreamVC::qzTalkStartWithProto(const nlohmann::json& proto) {
    bool whepWanted = proto.is_string() && proto.get<std::string>() == "whip" && QZRtc::available() && qz_has_webrtc_base();
    if (!qzTalkPlayer && !qzTalkWhep) {
        qzTalkPcmAtStart = YMLiveSession::qzAudioPcmCount();
        if (whepWanted) {
            qzTalkStartWhep();
        } else {
            qzTalkStartRtmp();
        }
        return;
    }
    std::string current = qzTalkWhep ? kProtoWhep : kProtoRtmp;
    std::string wanted = whepWanted ? kProtoWhep : kProtoRtmp;
    if (current == wanted) {
        qzTalkArmSafety();
    } else {
        qzTalkSwitchFrom(current, wanted);
    }
}

// ---- Starting ----

void StreamVC::qzTalkStartRtmp() {
    if (qzTalkPlayer) {
        qzTalkArmSafety();
        return;
    }
    auto code = storedCode();
    if (code.empty()) return;
    auto player = services_.talkPlayer();
    player->setAutoReconnectWaitMs(kTalkPlayerReconnectWaitMs);
    player->setBufferTimeMs(kTalkPlayerBufferMs);
    player->setMaxBufferTimeMs(kTalkPlayerMaxBufferMs);
    player->setInputAddress(StreamPathScheme::talkRtmpURL(code).value_or(""));
    player->setDelegate(weakSelf());
    qzTalkPlayStarted = false;
    qzTalkPlayRetries = 0;
    qzTalkTtfMs = 0;

    qzTalkBeginSpeakerRoute();
    qzTalkPlayer = player;
    player->start();
    qzTalkStartedAt = base::Clock::wallTime();
    qzTalkProto = kProtoRtmp;
    qzTalkApplySpeakerRoute();

    mqtt_->publishTalkPlaying(true, kProtoRtmp);
    QZDiagnostics::journal("cam_talk_start");
    qzTalkArmSafety();
}

void StreamVC::qzTalkStartWhep() {
    auto code = storedCode();
    if (code.empty()) return;
    auto url = StreamPathScheme::talkWhepURL(code);
    if (!url) {
        qzTalkStartRtmp();
        return;
    }
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                            kCallAudioOptions);
    qzTalkBeginSpeakerRoute();
    qzTalkPlayStarted = false;
    qzTalkPlayRetries = 0;
    qzTalkTtfMs = 0;
    qzTalkFallbackReason.clear();
    qzTalkProto = kProtoWhep;
    qzTalkStartedAt = base::Clock::wallTime();

    auto weak = weakSelf();
    auto session = QZRtc::qzWhepPlayFromURL(
        *url, StreamPathScheme::kCameraTalkWhepDeadline, [] { QZDiagnostics::journal("cam_talk_whep"); },
        [weak] {
            auto self = weak.lock();
            if (!self || !self->qzTalkWhep || self->qzTalkPlayStarted) return;
            self->qzTalkPlayStarted = true;
            self->qzTalkTtfMs = millisSince(self->qzTalkStartedAt);
            QZDiagnostics::journal("cam_talk_audio");
        },
        [weak](const std::string& reason) {
            auto self = weak.lock();
            if (self && self->qzTalkWhep) self->qzTalkFallbackToRtmp(reason);
        });
    qzTalkWhep = session;
    if (!session) {
        // An immediate failure ran its callback before a session was held, so it did nothing.
        qzTalkFallbackToRtmp("no_sdk");
        return;
    }
    mqtt_->publishTalkPlaying(true, kProtoWhep);
    QZDiagnostics::journal("cam_talk_start");
    qzTalkArmSafety();
}

// ---- Changing protocol ----

void StreamVC::qzTalkFallbackToRtmp(const std::string& reason) {
    bool hadWhep = qzTalkWhep != nullptr;
    if (auto session = std::exchange(qzTalkWhep, nullptr)) session->stop();
    qzTalkFallbackReason = reason.empty() ? "unknown" : reason;
    qzTalkEndSpeakerRoute();
    if (hadWhep) qzTalkRestoreOwnAudio();
    auto firstStart = qzTalkStartedAt;
    qzTalkStartRtmp();
    // Duration and time to first audio count from the first command.
    qzTalkStartedAt = firstStart;
    QZDiagnostics::journal("cam_talk_fallback");
}

void StreamVC::qzTalkSwitchFrom(const std::string& from, const std::string& to) {
    QZDiagnostics::journal("cam_talk_switch_" + from + "_" + to);
    auto firstStart = qzTalkStartedAt;
    bool hadWhep = qzTalkWhep != nullptr;
    if (auto session = std::exchange(qzTalkWhep, nullptr)) session->stop();
    if (auto player = std::exchange(qzTalkPlayer, nullptr)) {
        player->setDelegate({});
        player->stop();
    }
    qzTalkEndSpeakerRoute();
    if (hadWhep) qzTalkRestoreOwnAudio();
    if (to == kProtoWhep) {
        qzTalkStartWhep();
        if (qzTalkFallbackReason.empty()) qzTalkFallbackReason = "mon_whip";
    } else {
        qzTalkStartRtmp();
        qzTalkFallbackReason = "mon_rtmp";
    }
    qzTalkStartedAt = firstStart;
}

void StreamVC::qzTalkArmSafety() {
    invalidate(qzTalkSafetyTimer);
    qzTalkSafetyTimer = base::Timer::scheduled(
        kTalkSafetyTimeout, false, weakSelf(),
        std::function<void(StreamVC&, base::Timer&)>([](StreamVC& self, base::Timer&) { self.qzTalkStop("safety"); }));
}

// ---- Stopping ----

void StreamVC::qzTalkStop(const std::string& reason) {
    if (!qzTalkPlayer && !qzTalkWhep) return;
    bool whepRan = qzTalkWhep != nullptr;
    invalidate(qzTalkSafetyTimer);
    if (auto player = std::exchange(qzTalkPlayer, nullptr)) {
        player->setDelegate({});
        player->stop();
    }
    if (auto session = std::exchange(qzTalkWhep, nullptr)) session->stop();
    qzTalkEndSpeakerRoute();
    if (whepRan) qzTalkRestoreOwnAudio();

    mqtt_->publishTalkPlaying(false);

    auto durationMs = millisSince(qzTalkStartedAt);
    qzTalkStartedAt.reset();
    nlohmann::ordered_json payload = {
        {"dur_ms", durationMs},
        {"end", reason},
        {"route_kicks", talkRoute_->kicks()},
        {"started", qzTalkPlayStarted ? 1 : 0},
        {"ttf_ms", qzTalkTtfMs},
        {"retries", qzTalkPlayRetries},
        {"proto", qzTalkProto.empty() ? std::string(kProtoRtmp) : qzTalkProto},
        {"fallback", qzTalkFallbackReason},
    };
    QZDiagnostics::report("talk_play", payload.dump());

    qzTalkProbeAudioAfterStopWithProto(qzTalkProto);
    qzTalkProto.clear();
    qzTalkFallbackReason.clear();
}

void StreamVC::qzTalkInvalidateTimers() {
    talkRoute_->stopTimer();
    invalidate(qzTalkSafetyTimer);
}

// ---- The camera's own microphone afterwards ----

void StreamVC::qzTalkRestoreOwnAudio() {
    QZRtc::restoreAudioToCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                                  kCallAudioOptions);
    if (session_) session_->qzRestartAudioCapture();
    QZDiagnostics::journal("cam_audio_restore");
    // The WebRTC stack may still be letting go of the microphone: restart once more a little later.
    afterDelay(kTalkAudioRecheckDelay, [](StreamVC& self) {
        if (!self.session_ || !self.session_->running() || self.qzTalkWhep) return;
        self.session_->qzRestartAudioCapture();
        QZDiagnostics::journal("cam_audio_restore2");
    }, true);
}

void StreamVC::qzTalkProbeAudioAfterStopWithProto(const std::string& proto) {
    if (!session_ || !session_->running()) return;
    uint64_t atStop = YMLiveSession::qzAudioPcmCount();
    uint64_t before = qzTalkPcmAtStart;
    std::string protocol = proto.empty() ? std::string(kProtoRtmp) : proto;
    afterDelay(kTalkAudioProbeDelay, [atStop, before, protocol](StreamVC& self) {
        if (!self.session_ || !self.session_->running()) return;
        uint64_t after = YMLiveSession::qzAudioPcmCount();
        nlohmann::ordered_json payload = {
            {"before", before},
            {"at_stop", atStop},
            {"after", after},
            {"delta", after > atStop ? after - atStop : 0},
            {"proto", protocol},
        };
        if (after > atStop) {
            QZDiagnostics::report("cam_audio_pcm", payload.dump());
            return;
        }
        QZDiagnostics::journal("cam_audio_dead_after_talk");
        QZDiagnostics::report("cam_audio_dead_after_talk", payload.dump());
    }, true);
}

// ---- The RTMP player's events ----

void StreamVC::onEventCallback(media::RtmpPlayer& player, int event, const std::string&) {
    // Player thread: the fields it changes are read on the main thread, so the event goes there.
    const media::RtmpPlayer* sender = &player;
    base::RunLoop::main().post([weak = weakSelf(), sender, event] {
        auto self = weak.lock();
        if (!self || self->qzTalkPlayer.get() != sender) return;
        if (event == media::kRtmpPlayerVideoSize) return;
        if (event == media::kRtmpPlayerPlaying) {
            if (self->qzTalkPlayStarted) return;
            self->qzTalkPlayStarted = true;
            self->qzTalkTtfMs = millisSince(self->qzTalkStartedAt);
            QZDiagnostics::journal("cam_talk_audio");
            return;
        }
        // The player reconnects by itself; until it plays, every other event counts as a retry.
        if (!self->qzTalkPlayStarted) ++self->qzTalkPlayRetries;
    });
}
