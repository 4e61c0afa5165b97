/*
 * Runs one talk-back at a time, through either an RTMP player or a WHEP session.
 * qzTalkStartWithProto picks the protocol. When idle it starts; otherwise it rearms the safety
 * timer or switches protocol. A WHEP failure falls back to RTMP and keeps the first start time.
 * qzTalkStop drops whichever transport is held and ends the speaker route. After WHEP it also
 * restores the camera's own audio. It then reports the counts and probes the live session's PCM
 * counter a few seconds later. The counts are reset on each start and read at stop.
 */
#include "camera/StreamTalkPlayer.h"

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
#include "platform/media/AudioSession.h"

namespace {

constexpr const char* kProtoRtmp = "rtmp";
constexpr const char* kProtoWhep = "whep";

constexpr double kSafetyTimeout = 180;
constexpr double kAudioRecheckDelay = 1.5;
constexpr double kAudioProbeDelay = 3;
constexpr int kPlayerReconnectWaitMs = 200;
constexpr int kPlayerBufferMs = 150;
constexpr int kPlayerMaxBufferMs = 500;

// Wall-clock seconds to rounded milliseconds: a start at 100.0 and now at 101.2346 give 1235; with
// no start, 0.
int64_t millisSince(const std::optional<double>& start) {
    if (!start) return 0;
    return std::llround((base::Clock::wallTime() - *start) * 1000);
}

}  // namespace

StreamTalkPlayer::StreamTalkPlayer(const ui::ViewController& screen, PlayerFactory makePlayer, uint32_t callAudioOptions)
    : ScreenPart(screen),
      makePlayer_(std::move(makePlayer)),
      callAudioOptions_(callAudioOptions),
      route_(std::make_shared<StreamTalkSpeakerRoute>(callAudioOptions)) {}

StreamTalkPlayer::~StreamTalkPlayer() {
    // The route's timer and the safety timer are stopped so that neither fires into a destroyed
    // object.
    route_->stopTimer();
    base::Timer::cancel(safetyTimer_);
}

// ---- Commands ----

void StreamTalkPlayer::qzTalkStartWithProto(const nlohmann::json& proto) {
    // WHEP is chosen only when proto is the text "whip" and WebRTC is usable; any other type or
    // text, null included, means RTMP.
    bool whepWanted = proto.is_string() && proto.get<std::string>() == "whip" && QZRtc::available() && qz_has_webrtc_base();
    if (!isPlaying()) {
        // Taken only when starting from idle; it is the "before" of the probe after stop.
        pcmAtStart_ = YMLiveSession::qzAudioPcmCount();
        if (whepWanted) {
            qzTalkStartWhep();
        } else {
            qzTalkStartRtmp();
        }
        return;
    }
    std::string current = whep_ ? kProtoWhep : kProtoRtmp;
    std::string wanted = whepWanted ? kProtoWhep : kProtoRtmp;
    // The same protocol only restarts the safety countdown, so repeated start commands keep the
    // talk-back alive past 180 s.
    if (current == wanted) {
        qzTalkArmSafety();
    } else {
        qzTalkSwitchFrom(current, wanted);
    }
}

// ---- Starting ----

void StreamTalkPlayer::qzTalkStartRtmp() {
    // An existing player only rearms the safety stop, so no second player starts.
    if (player_) {
        qzTalkArmSafety();
        return;
    }
    auto code = talkCode();
    // With no connect code, nothing starts and the screen is not told.
    if (code.empty()) return;
    auto player = makePlayer_();
    player->setAutoReconnectWaitMs(kPlayerReconnectWaitMs);
    player->setBufferTimeMs(kPlayerBufferMs);
    player->setMaxBufferTimeMs(kPlayerMaxBufferMs);
    // An address the scheme cannot build becomes empty text.
    player->setInputAddress(StreamPathScheme::talkRtmpURL(code).value_or(""));
    player->setDelegate(weakPart());
    resetCounts();

    route_->qzTalkBeginSpeakerRoute();
    player_ = player;
    // player_ is set before start(), so an event the player posts already matches the sender check
    // in onEventCallback.
    player->start();
    startedAt_ = base::Clock::wallTime();
    proto_ = kProtoRtmp;
    route_->qzTalkApplySpeakerRoute();

    talkPlayingChanged(true, kProtoRtmp);
    QZDiagnostics::journal("cam_talk_start");
    qzTalkArmSafety();
}

void StreamTalkPlayer::qzTalkStartWhep() {
    auto code = talkCode();
    if (code.empty()) return;
    auto url = StreamPathScheme::talkWhepURL(code);
    // When the code has no WHEP address, RTMP starts instead, with no fallback reason recorded.
    if (!url) {
        qzTalkStartRtmp();
        return;
    }
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                            callAudioOptions_);
    route_->qzTalkBeginSpeakerRoute();
    resetCounts();
    fallbackReason_.clear();
    proto_ = kProtoWhep;
    startedAt_ = base::Clock::wallTime();

    // Each callback checks whep_, so a callback arriving after the session was dropped does
    // nothing.
    auto session = QZRtc::qzWhepPlayFromURL(
        *url, StreamPathScheme::kCameraTalkWhepDeadline, [] { QZDiagnostics::journal("cam_talk_whep"); },
        weakly([](StreamTalkPlayer& self) {
            if (self.whep_) self.notePlaying();
        }),
        weakly([](StreamTalkPlayer& self, const std::string& reason) {
            if (self.whep_) self.qzTalkFallbackToRtmp(reason);
        }));
    whep_ = session;
    if (!session) {
        // An immediate failure ran its callback before a session was held, so it did nothing.
        qzTalkFallbackToRtmp("no_sdk");
        return;
    }
    talkPlayingChanged(true, kProtoWhep);
    QZDiagnostics::journal("cam_talk_start");
    qzTalkArmSafety();
}

void StreamTalkPlayer::resetCounts() {
    playStarted_ = false;
    playRetries_ = 0;
    ttfMs_ = 0;
}

void StreamTalkPlayer::notePlaying() {
    // Only the first playing event counts: a start at 10.000 s and playing at 10.850 s give a
    // ttfMs_ of 850.
    if (playStarted_) return;
    playStarted_ = true;
    ttfMs_ = millisSince(startedAt_);
    QZDiagnostics::journal("cam_talk_audio");
}

// ---- Changing protocol ----

void StreamTalkPlayer::qzTalkFallbackToRtmp(const std::string& reason) {
    bool hadWhep = dropWhep();
    // Kept for the "fallback" field of the stop report.
    fallbackReason_ = QZRtcFailReason::orUnknown(reason);
    route_->qzTalkEndSpeakerRoute();
    // The camera's audio is restored only when a WHEP session was actually dropped.
    if (hadWhep) qzTalkRestoreOwnAudio();
    auto firstStart = startedAt_;
    qzTalkStartRtmp();
    // Duration and time to first audio count from the first command.
    startedAt_ = firstStart;
    QZDiagnostics::journal("cam_talk_fallback");
}

void StreamTalkPlayer::qzTalkSwitchFrom(const std::string& from, const std::string& to) {
    QZDiagnostics::journal("cam_talk_switch_" + from + "_" + to);
    auto firstStart = startedAt_;
    // Both transports and the route are dropped before the new start, so it begins from nothing.
    bool hadWhep = dropWhep();
    dropPlayer();
    route_->qzTalkEndSpeakerRoute();
    if (hadWhep) qzTalkRestoreOwnAudio();
    if (to == kProtoWhep) {
        qzTalkStartWhep();
        // A WHEP start that itself fell back already set its own reason, which is kept; otherwise
        // "mon_whip".
        if (fallbackReason_.empty()) fallbackReason_ = "mon_whip";
    } else {
        qzTalkStartRtmp();
        fallbackReason_ = "mon_rtmp";
    }
    // Undoes the start's overwrite: for a talk-back started at 0 s and switched at 40 s, dur_ms
    // still counts from 0.
    startedAt_ = firstStart;
}

void StreamTalkPlayer::qzTalkArmSafety() {
    // The earlier timer is invalidated, so only the latest 180 s countdown can stop the talk-back.
    if (safetyTimer_) safetyTimer_->invalidate();
    safetyTimer_ = scheduleTimer(kSafetyTimeout, false, [](StreamTalkPlayer& self) { self.qzTalkStop("safety"); });
}

// ---- Stopping ----

void StreamTalkPlayer::qzTalkStop(const std::string& reason) {
    // When idle, a stop does nothing: no acknowledgement, no report, no probe.
    if (!isPlaying()) return;
    // Read before dropWhep clears whep_, because it decides whether audio is restored.
    bool whepRan = whep_ != nullptr;
    base::Timer::cancel(safetyTimer_);
    dropPlayer();
    dropWhep();
    route_->qzTalkEndSpeakerRoute();
    if (whepRan) qzTalkRestoreOwnAudio();

    talkPlayingChanged(false, "");

    auto durationMs = millisSince(startedAt_);
    startedAt_.reset();
    nlohmann::ordered_json payload = {
        {"dur_ms", durationMs},
        {"end", reason},
        {"route_kicks", route_->qzTalkRouteKicks()},
        {"started", playStarted_ ? 1 : 0},
        {"ttf_ms", ttfMs_},
        {"retries", playRetries_},
        {"proto", proto_.empty() ? std::string(kProtoRtmp) : proto_},
        {"fallback", fallbackReason_},
    };
    QZDiagnostics::report("talk_play", payload.dump());

    // The probe gets proto_ before it is cleared; an empty proto_ is sent as RTMP.
    qzTalkProbeAudioAfterStopWithProto(proto_);
    proto_.clear();
    fallbackReason_.clear();
}

bool StreamTalkPlayer::dropWhep() {
    // whep_ is already null while stop() runs, so callbacks that check it do nothing.
    auto session = std::exchange(whep_, nullptr);
    if (!session) return false;
    session->stop();
    return true;
}

void StreamTalkPlayer::dropPlayer() {
    auto player = std::exchange(player_, nullptr);
    if (!player) return;
    // The delegate is cleared before stop(); events already posted are dropped by the sender
    // check.
    player->setDelegate({});
    player->stop();
}

// ---- The camera's own microphone afterwards ----

void StreamTalkPlayer::qzTalkRestoreOwnAudio() {
    QZRtc::restoreAudioToCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                                  callAudioOptions_);
    if (auto* live = talkLiveSession()) live->qzRestartAudioCapture();
    QZDiagnostics::journal("cam_audio_restore");
    // The WebRTC stack may still be letting go of the microphone: restart once more a little later.
    afterDelay(kAudioRecheckDelay, [](StreamTalkPlayer& self) {
        // The recheck is skipped when the live session has stopped or a new WHEP talk-back has
        // begun in the meantime.
        if (!self.liveSessionRunning() || self.whep_) return;
        self.talkLiveSession()->qzRestartAudioCapture();
        QZDiagnostics::journal("cam_audio_restore2");
    });
}

void StreamTalkPlayer::qzTalkProbeAudioAfterStopWithProto(const std::string& proto) {
    if (!liveSessionRunning()) return;
    // The counter is compared across the delay: 1200 at stop and 1500 three seconds later give a
    // delta of 300 and a "cam_audio_pcm" report.
    uint64_t atStop = YMLiveSession::qzAudioPcmCount();
    uint64_t before = pcmAtStart_;
    std::string protocol = proto.empty() ? std::string(kProtoRtmp) : proto;
    afterDelay(kAudioProbeDelay, [atStop, before, protocol](StreamTalkPlayer& self) {
        if (!self.liveSessionRunning()) return;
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
        // No rise after stop means a delta of 0, which is journaled and reported as dead audio.
        QZDiagnostics::journal("cam_audio_dead_after_talk");
        QZDiagnostics::report("cam_audio_dead_after_talk", payload.dump());
    });
}

bool StreamTalkPlayer::liveSessionRunning() {
    auto* live = talkLiveSession();
    return live && live->running();
}

// ---- The RTMP player's events ----

void StreamTalkPlayer::onEventCallback(media::RtmpPlayer& player, int event, const std::string&) {
    // Player thread: the fields it changes are read on the main thread, so the event goes there.
    const media::RtmpPlayer* sender = &player;
    onNextTurn([sender, event](StreamTalkPlayer& self) {
        // Events from a player that was dropped or replaced are ignored.
        if (self.player_.get() != sender) return;
        // Size changes do not count as retries.
        if (event == media::kRtmpPlayerVideoSize) return;
        if (event == media::kRtmpPlayerPlaying) {
            self.notePlaying();
            return;
        }
        // The player reconnects by itself; until it plays, every other event counts as a retry.
        if (!self.playStarted_) ++self.playRetries_;
    });
}
