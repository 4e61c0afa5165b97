/*
 * Push-to-talk from the monitor to the camera. A press mutes playback, publishes the microphone
 * over WHIP or over an RTMP TalkSession, and signals the service. A release stops publishing,
 * signals stop, restores the monitor's sound and reports timings. WHIP falls back to RTMP when it
 * fails, when the camera does not confirm it within 0.9 s, or when the camera answers with another
 * protocol. After one fallback, whipLatched_ keeps later presses on RTMP. The RTMP session stays
 * warm for 60 s after a release before teardown. The camera's answers arrive through
 * confirmTalkTransport and hearCameraOnTalk.
 */
#include "monitor/WatchTalk.h"

#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/Fonts.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZToast.h"
#include "core/ServiceAddress.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "core/link/StreamPathScheme.h"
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

constexpr double kTalkWhipDeadline = 3.0;
// The camera must confirm WHEP this soon after a WHIP start, or the press falls back to RTMP.
constexpr double kTalkConfirmWait = 0.9;
// With no acknowledgement this long after a start signal, the status asks for a camera app update.
constexpr double kTalkAckWait = 5;
constexpr double kTalkWarmPeriod = 60;
// A press this short (ms) ends with a hint instead of a report.
constexpr int64_t kTalkShortPressMs = 300;
constexpr double kTalkKickDelay = 0.35;
// A camera volume below this, e.g. 0.1, triggers the muted toast; 0.15 itself does not.
constexpr double kCamMutedVolume = 0.15;
constexpr double kCamMutedToastDuration = 5;

// These options go both to the RTC audio category and to the shared session on the WHIP path.
constexpr uint32_t kTalkCategoryOptions = media::AudioSessionOption::mixWithOthers |
                                          media::AudioSessionOption::interruptSpokenAudioAndMixWithOthers |
                                          media::AudioSessionOption::defaultToSpeaker;
// Status label geometry, for example: with a root 390 wide and text fitting 120, the label is 148
// wide at x = (390 − 148) / 2 = 121, placed 40 + 28 above the panel top.
constexpr double kStatusHeight = 28;
constexpr double kStatusSideRoom = 60;
constexpr double kStatusPadding = 28;
constexpr double kStatusAbovePanel = 40;

// Fire-and-forget: both handlers are empty, so the service's answer and any error are ignored.
void sendTalkSignal(const std::string& address) {
    net::HttpClient::create({.replyMode = net::ReplyMode::Raw})
        ->get(address, json::object(), [](const net::HttpTask&, const net::Reply&) {},
              [](const net::HttpTask&, const net::HttpError&) {});
}


}  // namespace

WatchTalk::WatchTalk(Host& host, const ui::ViewController& screen, SessionMaker sessionMaker)
    : ScreenPart(screen), host_(host), sessionMaker_(std::move(sessionMaker)) {}

WatchTalk::~WatchTalk() {
    base::Timer::cancel(confirmTimer_);
    base::Timer::cancel(ackTimer_);
    base::Timer::cancel(warmTimer_);
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

int64_t WatchTalk::msSincePress() const {
    // Seconds since the press, truncated to ms: 1.2345 s gives 1234. It is 0 when no press has
    // started.
    return startedAt_ ? static_cast<int64_t>((base::Clock::now() - *startedAt_) * 1000) : 0;
}

// ---- press and release ----

void WatchTalk::qzTalkDown() {
    // Without permission this returns before holding_ is set, so the matching release does
    // nothing.
    if (media::AudioSession::shared().recordPermission() != media::RecordPermission::granted) {
        host_.talkAskForMicrophone();
        return;
    }
    if (holding_) return;
    holding_ = true;
    acked_ = false;
    mutedToastShown_ = false;
    startedAt_ = base::Clock::now();
    pubMs_ = 0;
    audMs_ = 0;
    // The press counts as warm when a session survives from an earlier press within the warm
    // period.
    pressWarm_ = session_ != nullptr;
    // Baseline for the RTMP path's PCM count in the report.
    pcmAtPress_ = static_cast<int64_t>(TalkSession::qzAudioPcmCount());
    // Stops the warm countdown so the kept session is not torn down mid-press.
    base::Timer::cancel(warmTimer_);
    host_.talkSetPlaybackMuted(true);
    fallbackReason_.reset();
    if (qzTalkWhipWanted()) {
        qzTalkStartWhip();
    } else {
        qzTalkStartRtmp();
    }
    // proto_ has been set by the start just above, so the service hears which transport is in use.
    qzTalkSendStartSignal();
    qzTalkSetStatus(localized("talk.hold_hint", "Hold to talk…"), false);
    qzTalkApplyButtonActive(true);
}

void WatchTalk::qzTalkUp() {
    if (!holding_) return;
    holding_ = false;
    base::Timer::cancel(ackTimer_);
    base::Timer::cancel(confirmTimer_);
    // Read before whip_ is reset below.
    const bool wasWhip = whip_ != nullptr;
    // A value of -1 means there is no WHIP packet count, so report falls back to the PCM
    // difference.
    int64_t packetCount = -1;
    if (whip_) {
        packetCount = whip_->audioPacketsSent();
        whip_->stop();
        whip_.reset();
        // After a WHIP press, the next RTMP start restarts audio capture once.
        audioNeedsHardRestart_ = true;
    }
    // The session is only stopped, not released, so the next press can reuse it.
    if (session_) {
        session_->stopLive();
        session_->setRunning(false);
    }
    sendStopSignal();
    qzTalkRestoreMonitorAudioWasWhip(wasWhip);
    // Playback goes back to the monitor's own mute setting, not simply unmuted.
    host_.talkSetPlaybackMuted(host_.talkMonitorMuted());
    qzTalkKickPlayerAudio();
    qzTalkSetStatus({}, false);
    qzTalkApplyButtonActive(false);
    // This is measured before startedAt_ is reset, since msSincePress returns 0 afterwards.
    const int64_t durationMs = msSincePress();
    startedAt_.reset();
    // For example, 1500 ms is reported, while 250 ms only shows the hold hint.
    if (durationMs > kTalkShortPressMs) {
        report(durationMs, packetCount);
    } else if (durationMs > 0) {
        QZToast::show(localized("talk.hold", "Hold the button to talk"), host_.talkRootView());
    }
    acked_ = false;
    pubMs_ = 0;
    audMs_ = 0;
    // Starts the warm countdown toward teardown.
    qzTalkScheduleCooldown();
}

void WatchTalk::report(int64_t durationMs, int64_t packetCount) {
    // Example of the PCM difference: a count of 5000 at the press and 5400 now gives 400.
    const int64_t pcm =
        packetCount >= 0 ? packetCount : static_cast<int64_t>(TalkSession::qzAudioPcmCount()) - pcmAtPress_;
    // Strings are passed through json dump so that quotes and escapes are valid; an empty proto is
    // reported as rtmp.
    const std::string payload =
        "{\"dur_ms\":" + std::to_string(durationMs) + ",\"acked\":" + (acked_ ? "1" : "0") +
        ",\"pub_ms\":" + std::to_string(pubMs_) + ",\"aud_ms\":" + std::to_string(audMs_) +
        ",\"warm\":" + (pressWarm_ ? "1" : "0") + ",\"proto\":" + json(proto_.empty() ? "rtmp" : proto_).dump() +
        ",\"fallback\":" + json(fallbackReason_.value_or("")).dump() + ",\"pcm\":" + std::to_string(pcm) +
        ",\"route\":" + json(qzCurrentOutputRoute()).dump() + "}";
    QZDiagnostics::report("talk_pub", payload);
}

// ---- the two transports ----

bool WatchTalk::qzTalkWhipWanted() const {
    const auto base = qz_webrtc_base();
    // WHIP needs a camera that plays WHEP, no latched fallback, RTC available and a non-empty
    // WebRTC base.
    return host_.talkCameraPlaysWhep() && !whipLatched_ && QZRtc::available() && base && !base->empty();
}

void WatchTalk::qzTalkStartWhip() {
    const auto address = StreamPathScheme::talkWhipURL(host_.talkCode());
    // Without a WHIP address, the press uses RTMP without latching, so later presses still try
    // WHIP.
    if (!address) {
        qzTalkStartRtmp();
        return;
    }
    proto_ = "whip";
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                            kTalkCategoryOptions);
    auto& audio = media::AudioSession::shared();
    audio.setCategory(media::AudioSessionCategory::playAndRecord, kTalkCategoryOptions);
    audio.setActive(true);
    QZDiagnostics::journal("mon_talk_rec_cat");
    whip_ = QZRtc::qzWhipPublishToURL(
        *address, kTalkWhipDeadline,
        weakly([](WatchTalk& self) {
            if (!self.whip_ || !self.holding_) return;
            if (self.pubMs_ == 0) self.pubMs_ = self.whip_->negotiateMs();
            QZDiagnostics::journal("mon_talk_pub");
        }),
        weakly([](WatchTalk& self, const std::string& reason) {
            // A failure arriving after release or after a fallback finds whip_ empty and is
            // ignored.
            if (self.whip_) self.qzTalkFallbackToRtmp(reason);
        }));
    if (!whip_) {
        qzTalkFallbackToRtmp("no_sdk");
        return;
    }
    base::Timer::cancel(confirmTimer_);
    // confirmTalkTransport cancels this timer when the camera answers "whep".
    confirmTimer_ = scheduleTimer(kTalkConfirmWait, false, [](WatchTalk& self) {
        self.confirmTimer_.reset();
        if (self.holding_ && self.whip_) self.qzTalkFallbackToRtmp("no_whep_ack");
    });
}

void WatchTalk::qzTalkFallbackToRtmp(const std::string& reason) {
    base::Timer::cancel(confirmTimer_);
    if (whip_) {
        whip_->stop();
        whip_.reset();
    }
    // The reason goes into this press's report; the latch keeps all later presses on RTMP.
    fallbackReason_ = QZRtcFailReason::orUnknown(reason);
    whipLatched_ = true;
    QZDiagnostics::journal("mon_talk_fallback");
    // A fallback after release stops here; during a press, RTMP starts and a new start signal
    // tells the service the protocol is now rtmp.
    if (!holding_) return;
    pubMs_ = 0;
    qzTalkStartRtmp();
    qzTalkSendStartSignal();
}

void WatchTalk::qzTalkStartRtmp() {
    proto_ = "rtmp";
    auto session = qzTalkEnsureSession();
    if (!session) return;
    // With no talk address the URL is empty.
    session->startLive(StreamPathScheme::talkRtmpURL(host_.talkCode()).value_or(""));
    session->setRunning(true);
    if (audioNeedsHardRestart_) {
        audioNeedsHardRestart_ = false;
        session->qzRestartAudioCapture();
    }
}

// The existing session is reused. Otherwise the injected maker or the default makes one, and only
// this session's first-audio-frame notifications are observed.
std::shared_ptr<TalkSession> WatchTalk::qzTalkEnsureSession() {
    if (session_) return session_;
    auto session = sessionMaker_ ? sessionMaker_() : TalkSession::make();
    if (!session) return nullptr;
    session->setDelegate(weakPart());
    observe(TalkSession::kFirstAudioFrameNotification, session.get(), &WatchTalk::qzTalkOnFirstAudioFrame);
    session_ = session;
    return session;
}

// ---- signals to the service ----

void WatchTalk::qzTalkSendStartSignal() {
    sendTalkSignal(ServiceAddress::api("send_talk.php", net::QueryBuilder()
                                                            .add("code", host_.talkCode())
                                                            .add("enabled", "1")
                                                            .add("proto", proto_.empty() ? "rtmp" : proto_)));
    base::Timer::cancel(ackTimer_);
    // Every start signal re-arms the 5 s wait, so the signal after a fallback restarts it.
    ackTimer_ = scheduleTimer(kTalkAckWait, false, [](WatchTalk& self) {
        self.ackTimer_.reset();
        if (!self.holding_ || self.acked_) return;
        self.qzTalkSetStatus(localized("talk.no_ack", "Update the camera app to use talk"), false);
    });
}

void WatchTalk::sendStopSignal() {
    // The stop signal carries no protocol.
    sendTalkSignal(
        ServiceAddress::api("send_talk.php", net::QueryBuilder().add("code", host_.talkCode()).add("enabled", "0")));
}

// ---- publish timing ----

void WatchTalk::liveStateDidChange(TalkSession* session, uint64_t state) {
    // Callbacks from any other session are ignored. The publish time is taken once per press, only
    // for state 2 while holding.
    if (!session || session != session_.get()) return;
    if (state != 2 || !holding_ || pubMs_ != 0) return;
    pubMs_ = msSincePress();
    QZDiagnostics::journal("mon_talk_pub");
}

void WatchTalk::qzTalkOnFirstAudioFrame(const base::Notification& notification) {
    // The same filtering applies: the current session only, once per press, while holding.
    if (!session_ || notification.object != session_.get()) return;
    if (!holding_ || audMs_ != 0) return;
    audMs_ = msSincePress();
    QZDiagnostics::journal("mon_talk_aud");
}

// ---- warm publisher and teardown ----

void WatchTalk::qzTalkScheduleCooldown() {
    base::Timer::cancel(warmTimer_);
    // With no session (a WHIP-only press) there is nothing to keep warm.
    if (!session_) return;
    warmTimer_ = scheduleTimer(kTalkWarmPeriod, false, [](WatchTalk& self) {
        self.warmTimer_.reset();
        self.qzTalkTeardown();
    });
}

void WatchTalk::qzTalkTeardown() {
    // A held press is ended normally first, with its signals and report.
    if (holding_) qzTalkUp();
    base::Timer::cancel(warmTimer_);
    base::Timer::cancel(confirmTimer_);
    if (whip_) {
        whip_->stop();
        whip_.reset();
    }
    if (!session_) return;
    // session_ is emptied first, so anything called during teardown sees no session. The delegate
    // and observer are dropped before stopping, so late callbacks do not reach this object.
    auto session = std::move(session_);
    session->setDelegate(std::weak_ptr<TalkSessionDelegate>());
    base::NotificationCenter::defaultCenter().removeObserver(this, TalkSession::kFirstAudioFrameNotification);
    session->setRunning(false);
    auto& audio = media::AudioSession::shared();
    // The shared audio session goes back to plain playback.
    audio.setCategory(media::AudioSessionCategory::playback, 0);
    audio.setActive(true);
    QZDiagnostics::journal("mon_talk_cold");
}

// ---- the monitor's sound after a press ----

std::string WatchTalk::qzCurrentOutputRoute() {
    const auto route = media::AudioSession::shared().currentRoute();
    // Names the first output port, or "none" when there is no output.
    return route.outputs.empty() ? "none" : media::audioPortTypeName(route.outputs.front().type);
}

bool WatchTalk::qzOutputIsExternal() {
    for (const auto& port : media::AudioSession::shared().currentRoute().outputs) {
        // Any port other than the built-in speaker or receiver counts as external.
        if (port.type != media::AudioPortType::builtInSpeaker && port.type != media::AudioPortType::builtInReceiver) {
            return true;
        }
    }
    return false;
}

void WatchTalk::qzTalkRestoreMonitorAudioWasWhip(bool wasWhip) {
    const auto before = qzCurrentOutputRoute();
    // The routes before and after, plus the audio restart status, go into the report. On an
    // external route the session is cycled through inactive and back to playback.
    QZRtc::restoreAudioToCategory(media::AudioSessionCategory::playback, media::AudioSessionMode::defaultMode, 0);
    if (qzOutputIsExternal()) {
        auto& audio = media::AudioSession::shared();
        audio.overrideOutputAudioPort(media::AudioPortOverride::none);
        audio.setActive(false, media::kAudioSessionNotifyOthersOnDeactivation);
        audio.setCategory(media::AudioSessionCategory::playback, 0);
        audio.setActive(true);
    }
    host_.talkEnablePlayerSound();
    const auto after = qzCurrentOutputRoute();
    QZDiagnostics::journal("mon_audio_restore_" + after);
    QZDiagnostics::report("mon_audio_restore", "{\"was_whip\":" + std::string(wasWhip ? "1" : "0") +
                                                   ",\"route_before\":" + json(before).dump() +
                                                   ",\"route_after\":" + json(after).dump() +
                                                   ",\"unit\":" + json(TalkSession::qzAudioRestartStatus()).dump() + "}");
}

void WatchTalk::qzTalkKickPlayerAudio() {
    // With the picture over WHEP, only its sound is set from the monitor's mute. Otherwise the
    // player is stopped and restarted after 0.35 s, if the host allows it.
    if (host_.talkPictureOverWhep()) {
        host_.talkSetWhepSound(!host_.talkMonitorMuted());
        QZDiagnostics::report("mon_audio_kick", "{\"path\":\"whep\"}");
        return;
    }
    if (!host_.talkPlayerMayKick()) return;
    host_.talkStopPlayer();
    QZDiagnostics::report("mon_audio_kick", "{\"path\":\"rtmp\"}");
    afterDelay(kTalkKickDelay, [](WatchTalk& self) { self.host_.talkRestartPlayer(); });
}

// ---- the talk interface ----

void WatchTalk::qzTalkSetStatus(const std::string& text, bool pulse) {
    // Empty text removes the label and drops it.
    if (text.empty()) {
        if (statusLabel_) statusLabel_->removeFromSuperview();
        statusLabel_.reset();
        return;
    }
    const auto root = host_.talkRootView();
    // The label is created on first use and added to the root once.
    if (!statusLabel_) {
        statusLabel_ = std::make_shared<ui::Label>(ui::Rect{0, 0, 0, kStatusHeight});
        statusLabel_->setFont(qz_semibold_font(13));
        statusLabel_->setTextColor(ui::Color::white());
        statusLabel_->setBackgroundColor(ui::Color::black(0.55));
        statusLabel_->setTextAlignment(ui::TextAlignment::center);
        statusLabel_->layer().setCornerRadius(14);
        statusLabel_->setClipsToBounds(true);
        root->addSubview(statusLabel_);
    }
    statusLabel_->setText(text);
    // The layout is redone on each text change, since the width follows the text.
    layoutStatus();
    root->bringSubviewToFront(statusLabel_);
    auto& layer = statusLabel_->layer();
    // The blink is removed on every change and re-added only with pulse, so "Speak now" blinks and
    // other texts stay steady.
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

void WatchTalk::layoutStatus() {
    const double width = host_.talkRootView()->bounds().size.width;
    const auto fitted = statusLabel_->sizeThatFits({width - kStatusSideRoom, kStatusHeight});
    const double labelWidth = fitted.width + kStatusPadding;
    statusLabel_->setFrame({(width - labelWidth) / 2, host_.talkPanelTop() - kStatusAbovePanel - kStatusHeight,
                            labelWidth, kStatusHeight});
}

// While active, the button turns red and pulses in scale; inactive clears both.
void WatchTalk::qzTalkApplyButtonActive(bool active) {
    auto& button = host_.talkButton();
    auto& layer = button.layer();
    if (active) {
        button.setBackgroundColor(ui::Color::rgb255(214, 69, 69, 0.9));
        layer.addAnimation({.keyPath = "transform.scale",
                            .fromValue = 1.0,
                            .toValue = 1.12,
                            .duration = 0.55,
                            .repeatCount = std::numeric_limits<double>::infinity(),
                            .autoreverses = true},
                           "qzTalkPulse");
        return;
    }
    button.setBackgroundColor(ui::Color::clear());
    layer.removeAnimation("qzTalkPulse");
}

void WatchTalk::qzWarnIfCameraMuted() {
    const auto volume = host_.talkCameraVolume();
    // Warns at most once per press, since the flag resets on press, and only when the camera's
    // volume is known.
    if (mutedToastShown_ || !volume || *volume >= kCamMutedVolume) return;
    mutedToastShown_ = true;
    QZToast::show(localized("talk.cam_muted", "Camera volume is off — turn it up on the camera device"),
                  host_.talkRootView(), kCamMutedToastDuration);
    char payload[32];
    // For example, a volume of 0.1 gives {"vol":0.10}.
    std::snprintf(payload, sizeof payload, "{\"vol\":%.2f}", *volume);
    QZDiagnostics::report("talk_cam_muted", payload);
}

// ---- the camera's answers (its MQTT state) ----

void WatchTalk::confirmTalkTransport(const std::string& talkProto) {
    // This acts only during a WHIP press with a stated protocol: "whep" cancels the confirm wait,
    // and anything else falls back.
    if (!holding_ || !whip_ || talkProto.empty()) return;
    if (talkProto != "whep") {
        qzTalkFallbackToRtmp("cam_rtmp");
        return;
    }
    base::Timer::cancel(confirmTimer_);
}

void WatchTalk::hearCameraOnTalk(bool volumeGiven, bool talkPlay) {
    // Once acknowledged, every volume report re-checks the muted warning.
    if (volumeGiven && holding_ && acked_) qzWarnIfCameraMuted();
    // The first talkPlay of a held press marks the acknowledgement, stops the ack wait and shows
    // the blinking "Speak now".
    if (!talkPlay || !holding_ || acked_) return;
    acked_ = true;
    base::Timer::cancel(ackTimer_);
    qzTalkSetStatus(localized("talk.speak", "Speak now"), true);
    qzWarnIfCameraMuted();
}
