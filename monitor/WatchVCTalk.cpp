// Push-to-talk: while the person holds the talk button the monitor publishes its microphone to
// the camera, over WHIP when the camera can play it over WHEP, else over an audio-only RTMP live
// session that stays warm for 60 s between presses. "send_talk.php" tells the service that talking
// starts or stops; the camera's state acknowledges it. The monitor's own sound is muted for the
// press and restored afterwards.
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/QZFonts.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZToast.h"
#include "core/ServiceAddress.h"
#include "core/link/QZPip.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
#include "core/link/TalkSession.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/net/HttpClient.h"
#include "platform/net/QueryBuilder.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"

namespace {

using nlohmann::json;

constexpr uint32_t kTalkCategoryOptions = media::AudioSessionOption::mixWithOthers |
                                          media::AudioSessionOption::interruptSpokenAudioAndMixWithOthers |
                                          media::AudioSessionOption::defaultToSpeaker;
constexpr double kStatusHeight = 28;
constexpr double kStatusSideRoom = 60;
constexpr double kStatusPadding = 28;
constexpr double kStatusAbovePanel = 40;

// The talk publisher holds its delegate weakly; this one lives with the screen and forwards.
class TalkDelegate : public TalkSessionDelegate {
public:
    explicit TalkDelegate(std::weak_ptr<WatchVC> screen) : screen_(std::move(screen)) {}
    void liveStateDidChange(TalkSession* session, uint64_t state) override {
        if (auto screen = screen_.lock()) screen->liveStateDidChange(session, state);
    }

private:
    std::weak_ptr<WatchVC> screen_;
};

void sendTalkSignal(const std::string& address) {
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(address, json::object(), [](const net::HttpTask&, const net::Reply&) {},
              [](const net::HttpTask&, const net::HttpError&) {});
}

void invalidate(std::shared_ptr<base::Timer>& timer) {
    if (!timer) return;
    timer->invalidate();
    timer.reset();
}

}  // namespace

// ---- press and release ----

void WatchVC::qzTalkDown() {
    if (media::AudioSession::shared().recordPermission() != media::RecordPermission::granted) {
        // Talking starts only with a later press, once the microphone may be used.
        QZPermissionPrimer::primeMicForTalkFrom(strongSelf(), [](bool) {});
        return;
    }
    if (qzTalkHolding) return;
    qzTalkHolding = true;
    qzTalkAcked = false;
    qzTalkMutedToastShown = false;
    qzTalkStartedAt = base::Clock::now();
    qzTalkPubMs = 0;
    qzTalkAudMs = 0;
    qzTalkPressWarm = qzTalkSession != nullptr;
    qzTalkPcmAtPress = static_cast<int64_t>(TalkSession::qzAudioPcmCount());
    invalidate(qzTalkWarmTimer);
    qzPlayerSetMuted(true);
    qzTalkFallbackReason.reset();
    if (qzTalkWhipWanted()) {
        qzTalkStartWhip();
    } else {
        qzTalkStartRtmp();
    }
    qzTalkSendStartSignal();
    qzTalkSetStatus(localized("talk.hold_hint", "Hold to talk…"), false);
    qzTalkApplyButtonActive(true);
}

void WatchVC::qzTalkUp() {
    if (!qzTalkHolding) return;
    qzTalkHolding = false;
    invalidate(qzTalkAckTimer);
    invalidate(qzTalkConfirmTimer);
    const bool wasWhip = qzTalkWhip != nullptr;
    int64_t packetCount = -1;
    if (qzTalkWhip) {
        packetCount = qzTalkWhip->audioPacketsSent();
        qzTalkWhip->stop();
        qzTalkWhip.reset();
        qzTalkAudioNeedsHardRestart = true;
    }
    if (qzTalkSession) {
        qzTalkSession->stopLive();
        qzTalkSession->setRunning(false);
    }
    qzTalkSendStopSignal();
    qzTalkRestoreMonitorAudioWasWhip(wasWhip);
    qzPlayerSetMuted(audioDisabled);
    qzTalkKickPlayerAudio();
    qzTalkSetStatus({}, false);
    qzTalkApplyButtonActive(false);
    const int64_t durationMs =
        qzTalkStartedAt ? static_cast<int64_t>((base::Clock::now() - *qzTalkStartedAt) * 1000) : 0;
    qzTalkStartedAt.reset();
    if (durationMs > kTalkShortPressMs) {
        qzTalkReport(durationMs, packetCount);
    } else if (durationMs > 0) {
        QZToast::show(localized("talk.hold", "Hold the button to talk"), view());
    }
    qzTalkAcked = false;
    qzTalkPubMs = 0;
    qzTalkAudMs = 0;
    qzTalkScheduleCooldown();
}

void WatchVC::qzTalkReport(int64_t durationMs, int64_t packetCount) {
    const int64_t pcm = packetCount >= 0
                            ? packetCount
                            : static_cast<int64_t>(TalkSession::qzAudioPcmCount()) - qzTalkPcmAtPress;
    const std::string payload =
        "{\"dur_ms\":" + std::to_string(durationMs) + ",\"acked\":" + (qzTalkAcked ? "1" : "0") +
        ",\"pub_ms\":" + std::to_string(qzTalkPubMs) + ",\"aud_ms\":" + std::to_string(qzTalkAudMs) +
        ",\"warm\":" + (qzTalkPressWarm ? "1" : "0") +
        ",\"proto\":" + json(qzTalkProto.empty() ? "rtmp" : qzTalkProto).dump() +
        ",\"fallback\":" + json(qzTalkFallbackReason.value_or("")).dump() + ",\"pcm\":" + std::to_string(pcm) +
        ",\"route\":" + json(qzCurrentOutputRoute()).dump() + "}";
    QZDiagnostics::report("talk_pub", payload);
}

// ---- the two transports ----

bool WatchVC::qzTalkWhipWanted() const {
    const auto base = qz_webrtc_base();
    return qzCamTalkWhep && !qzTalkWhipLatched && QZRtc::available() && base && !base->empty();
}

void WatchVC::qzTalkStartWhip() {
    const auto address = StreamPathScheme::talkWhipURL(codeValue);
    if (!address) {
        qzTalkStartRtmp();
        return;
    }
    qzTalkProto = "whip";
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                            kTalkCategoryOptions);
    auto& audio = media::AudioSession::shared();
    audio.setCategory(media::AudioSessionCategory::playAndRecord, kTalkCategoryOptions);
    audio.setActive(true);
    QZDiagnostics::journal("mon_talk_rec_cat");
    const auto weak = weakSelf();
    qzTalkWhip = QZRtc::qzWhipPublishToURL(
        *address, kTalkWhipDeadline,
        [weak] {
            auto self = weak.lock();
            if (!self || !self->qzTalkWhip || !self->qzTalkHolding) return;
            if (self->qzTalkPubMs == 0) self->qzTalkPubMs = self->qzTalkWhip->negotiateMs();
            QZDiagnostics::journal("mon_talk_pub");
        },
        [weak](const std::string& reason) {
            auto self = weak.lock();
            if (self && self->qzTalkWhip) self->qzTalkFallbackToRtmp(reason);
        });
    if (!qzTalkWhip) {
        qzTalkFallbackToRtmp("no_sdk");
        return;
    }
    invalidate(qzTalkConfirmTimer);
    qzTalkConfirmTimer = base::Timer::scheduled(
        kTalkConfirmWait, false, weak, std::function<void(WatchVC&, base::Timer&)>([](WatchVC& self, base::Timer&) {
            self.qzTalkConfirmTimer.reset();
            if (self.qzTalkHolding && self.qzTalkWhip) self.qzTalkFallbackToRtmp("no_whep_ack");
        }));
}

void WatchVC::qzTalkFallbackToRtmp(const std::string& reason) {
    invalidate(qzTalkConfirmTimer);
    if (qzTalkWhip) {
        qzTalkWhip->stop();
        qzTalkWhip.reset();
    }
    qzTalkFallbackReason = reason.empty() ? "unknown" : reason;
    qzTalkWhipLatched = true;
    QZDiagnostics::journal("mon_talk_fallback");
    if (!qzTalkHolding) return;
    qzTalkPubMs = 0;
    qzTalkStartRtmp();
    qzTalkSendStartSignal();
}

void WatchVC::qzTalkStartRtmp() {
    qzTalkProto = "rtmp";
    auto session = qzTalkEnsureSession();
    if (!session) return;
    session->startLive(StreamPathScheme::talkRtmpURL(codeValue).value_or(""));
    session->setRunning(true);
    if (qzTalkAudioNeedsHardRestart) {
        qzTalkAudioNeedsHardRestart = false;
        session->qzRestartAudioCapture();
    }
}

std::shared_ptr<TalkSession> WatchVC::qzTalkEnsureSession() {
    if (qzTalkSession) return qzTalkSession;
    auto session = qzTalkSessionMaker ? qzTalkSessionMaker() : TalkSession::make();
    if (!session) return nullptr;
    if (!qzTalkDelegate_) qzTalkDelegate_ = std::make_shared<TalkDelegate>(weakSelf());
    session->setDelegate(qzTalkDelegate_);
    base::NotificationCenter::defaultCenter().addObserver(
        this, TalkSession::kFirstAudioFrameNotification, session.get(), nullptr,
        [weak = weakSelf()](const base::Notification& notification) {
            if (auto self = weak.lock()) self->qzTalkOnFirstAudioFrame(notification);
        });
    qzTalkSession = session;
    return session;
}

// ---- signals to the service ----

void WatchVC::qzTalkSendStartSignal() {
    sendTalkSignal(ServiceAddress::api("send_talk.php", net::QueryBuilder()
                                                            .add("code", codeValue)
                                                            .add("enabled", "1")
                                                            .add("proto", qzTalkProto.empty() ? "rtmp" : qzTalkProto)));
    invalidate(qzTalkAckTimer);
    qzTalkAckTimer = base::Timer::scheduled(
        kTalkAckWait, false, weakSelf(), std::function<void(WatchVC&, base::Timer&)>([](WatchVC& self, base::Timer&) {
            self.qzTalkAckTimer.reset();
            if (!self.qzTalkHolding || self.qzTalkAcked) return;
            self.qzTalkSetStatus(localized("talk.no_ack", "Update the camera app to use talk"), false);
        }));
}

void WatchVC::qzTalkSendStopSignal() {
    sendTalkSignal(ServiceAddress::api("send_talk.php", net::QueryBuilder().add("code", codeValue).add("enabled", "0")));
}

// ---- publish timing ----

void WatchVC::liveStateDidChange(TalkSession* session, uint64_t state) {
    if (!session || session != qzTalkSession.get()) return;
    if (state != 2 || !qzTalkHolding || qzTalkPubMs != 0) return;
    qzTalkPubMs = qzTalkStartedAt ? static_cast<int64_t>((base::Clock::now() - *qzTalkStartedAt) * 1000) : 0;
    QZDiagnostics::journal("mon_talk_pub");
}

void WatchVC::qzTalkOnFirstAudioFrame(const base::Notification& notification) {
    if (!qzTalkSession || notification.object != qzTalkSession.get()) return;
    if (!qzTalkHolding || qzTalkAudMs != 0) return;
    qzTalkAudMs = qzTalkStartedAt ? static_cast<int64_t>((base::Clock::now() - *qzTalkStartedAt) * 1000) : 0;
    QZDiagnostics::journal("mon_talk_aud");
}

// ---- warm publisher and teardown ----

void WatchVC::qzTalkScheduleCooldown() {
    invalidate(qzTalkWarmTimer);
    if (!qzTalkSession) return;
    qzTalkWarmTimer = base::Timer::scheduled(
        kTalkWarmPeriod, false, weakSelf(), std::function<void(WatchVC&, base::Timer&)>([](WatchVC& self, base::Timer&) {
            self.qzTalkWarmTimer.reset();
            self.qzTalkTeardown();
        }));
}

void WatchVC::qzTalkTeardown() {
    if (qzTalkHolding) qzTalkUp();
    invalidate(qzTalkWarmTimer);
    invalidate(qzTalkConfirmTimer);
    if (qzTalkWhip) {
        qzTalkWhip->stop();
        qzTalkWhip.reset();
    }
    if (!qzTalkSession) return;
    auto session = std::move(qzTalkSession);
    session->setDelegate(std::weak_ptr<TalkSessionDelegate>());
    base::NotificationCenter::defaultCenter().removeObserver(this, TalkSession::kFirstAudioFrameNotification);
    session->setRunning(false);
    auto& audio = media::AudioSession::shared();
    audio.setCategory(media::AudioSessionCategory::playback, 0);
    audio.setActive(true);
    QZDiagnostics::journal("mon_talk_cold");
}

// ---- the monitor's sound after a press ----

std::string WatchVC::qzCurrentOutputRoute() const {
    const auto route = media::AudioSession::shared().currentRoute();
    return route.outputs.empty() ? "none" : media::audioPortTypeName(route.outputs.front().type);
}

bool WatchVC::qzOutputIsExternal() const {
    for (const auto& port : media::AudioSession::shared().currentRoute().outputs) {
        if (port.type != media::AudioPortType::builtInSpeaker && port.type != media::AudioPortType::builtInReceiver) {
            return true;
        }
    }
    return false;
}

void WatchVC::qzTalkRestoreMonitorAudioWasWhip(bool wasWhip) {
    const auto before = qzCurrentOutputRoute();
    QZRtc::restoreAudioToCategory(media::AudioSessionCategory::playback, media::AudioSessionMode::defaultMode, 0);
    if (qzOutputIsExternal()) {
        auto& audio = media::AudioSession::shared();
        audio.overrideOutputAudioPort(media::AudioPortOverride::none);
        audio.setActive(false, media::kAudioSessionNotifyOthersOnDeactivation);
        audio.setCategory(media::AudioSessionCategory::playback, 0);
        audio.setActive(true);
    }
    np->setAudioEnabled(true);
    const auto after = qzCurrentOutputRoute();
    QZDiagnostics::journal("mon_audio_restore_" + after);
    QZDiagnostics::report("mon_audio_restore", "{\"was_whip\":" + std::string(wasWhip ? "1" : "0") +
                                                   ",\"route_before\":" + json(before).dump() +
                                                   ",\"route_after\":" + json(after).dump() +
                                                   ",\"unit\":" + json(TalkSession::qzAudioRestartStatus()).dump() + "}");
}

void WatchVC::qzTalkKickPlayerAudio() {
    if (qzUseWebRtc) {
        whep_->setAudioEnabled(!audioDisabled);
        QZDiagnostics::report("mon_audio_kick", "{\"path\":\"whep\"}");
        return;
    }
    if (qzPipRuns() || playerStoppedByBackground || !isViewInWindow()) return;
    qzCancelStallRecovery();
    np->setAudioEnabled(true);
    np->stop(false);
    QZDiagnostics::report("mon_audio_kick", "{\"path\":\"rtmp\"}");
    base::RunLoop::main().postAfter(kTalkKickDelay, weakSelf(), std::function<void(WatchVC&)>([](WatchVC& self) {
                                        // A screen that left meanwhile must not play on where nobody sees it.
                                        if (!self.qzMayRestartRtmp()) return;
                                        self.np->setInputAddress(self.qzRtmpAddress());
                                        self.np->start();
                                        self.np->setVolume(self.audioDisabled ? 0.0f : 1.0f);
                                    }));
}

// ---- the talk interface ----

void WatchVC::qzTalkSetStatus(const std::string& text, bool pulse) {
    if (text.empty()) {
        if (qzTalkStatusLabel) qzTalkStatusLabel->removeFromSuperview();
        qzTalkStatusLabel.reset();
        return;
    }
    if (!qzTalkStatusLabel) {
        qzTalkStatusLabel = std::make_shared<ui::Label>(ui::Rect{0, 0, 0, kStatusHeight});
        qzTalkStatusLabel->setFont(qz_semibold_font(13));
        qzTalkStatusLabel->setTextColor(ui::Color::white());
        qzTalkStatusLabel->setBackgroundColor(ui::Color::black(0.55));
        qzTalkStatusLabel->setTextAlignment(ui::TextAlignment::center);
        qzTalkStatusLabel->layer().setCornerRadius(14);
        qzTalkStatusLabel->setClipsToBounds(true);
        view()->addSubview(qzTalkStatusLabel);
    }
    qzTalkStatusLabel->setText(text);
    qzTalkLayoutStatus();
    view()->bringSubviewToFront(qzTalkStatusLabel);
    auto& layer = qzTalkStatusLabel->layer();
    layer.removeAnimation("qzTalkBlink");
    if (pulse) {
        layer.addAnimation({.keyPath = "opacity",
                            .fromValue = 1.0,
                            .toValue = 0.55,
                            .duration = 0.6,
                            .repeatCount = std::numeric_limits<double>::infinity(),
                            .autoreverses = true},
                           "qzTalkBlink");
    }
}

void WatchVC::qzTalkLayoutStatus() {
    const double width = view()->bounds().size.width;
    const auto fitted = qzTalkStatusLabel->sizeThatFits({width - kStatusSideRoom, kStatusHeight});
    const double labelWidth = fitted.width + kStatusPadding;
    const double panelTop = bottomView ? bottomView->frame().origin.y : view()->bounds().size.height;
    qzTalkStatusLabel->setFrame({(width - labelWidth) / 2, panelTop - kStatusAbovePanel - kStatusHeight, labelWidth,
                                 kStatusHeight});
}

void WatchVC::qzTalkApplyButtonActive(bool active) {
    auto& layer = recordVoiceButton->layer();
    if (active) {
        recordVoiceButton->setBackgroundColor(ui::Color::rgb255(214, 69, 69, 0.9));
        layer.addAnimation({.keyPath = "transform.scale",
                            .fromValue = 1.0,
                            .toValue = 1.12,
                            .duration = 0.55,
                            .repeatCount = std::numeric_limits<double>::infinity(),
                            .autoreverses = true},
                           "qzTalkPulse");
        return;
    }
    recordVoiceButton->setBackgroundColor(ui::Color::clear());
    layer.removeAnimation("qzTalkPulse");
}

void WatchVC::qzWarnIfCameraMuted() {
    if (qzTalkMutedToastShown || !qzCamVolume || *qzCamVolume >= kCamMutedVolume) return;
    qzTalkMutedToastShown = true;
    QZToast::show(localized("talk.cam_muted", "Camera volume is off — turn it up on the camera device"), view(),
                  kCamMutedToastDuration);
    char payload[32];
    std::snprintf(payload, sizeof payload, "{\"vol\":%.2f}", *qzCamVolume);
    QZDiagnostics::report("talk_cam_muted", payload);
}

// ---- the camera's answers (its MQTT state) ----

void WatchVC::qzTalkConfirmTransport(const std::string& talkProto) {
    if (!qzTalkHolding || !qzTalkWhip || talkProto.empty()) return;
    if (talkProto != "whep") {
        qzTalkFallbackToRtmp("cam_rtmp");
        return;
    }
    invalidate(qzTalkConfirmTimer);
}

void WatchVC::qzTalkHearCamera(bool volumeGiven, bool talkPlay) {
    if (volumeGiven && qzTalkHolding && qzTalkAcked) qzWarnIfCameraMuted();
    if (!talkPlay || !qzTalkHolding || qzTalkAcked) return;
    qzTalkAcked = true;
    invalidate(qzTalkAckTimer);
    qzTalkSetStatus(localized("talk.speak", "Speak now"), true);
    qzWarnIfCameraMuted();
}
