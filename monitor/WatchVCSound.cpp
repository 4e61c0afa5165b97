// The monitor's sound: the audio session kept fit for playback, the sound button that mutes and
// unmutes the camera (remembered per camera), and the first view of a camera starting muted, so
// that two phones lying side by side do not howl.
#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZToast.h"
#include "monitor/WatchVC.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Values.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"

namespace {

// Used as the sound button's tint while muted, and at kMutedBorderAlpha as its border colour.
const ui::Color kMutedRed = ui::Color::rgb(1.0, 0.31, 0.31, 1.0);
constexpr double kMutedBorderAlpha = 0.85;
// Passed to localized together with the hint's key in showSoundPairHint.
constexpr const char* kSoundPairHintFallback =
    "Sound is off so the phones don't echo while they are next to each other. Turn it on once you move them apart.";

// Builds a per-camera key from a prefix and the code. For example, "qzSoundOff_" with code "ABC"
// gives "qzSoundOff_ABC". An empty code gives "qzSoundOff_?", so every screen without a code
// shares that one entry.
std::string perCameraKey(const char* prefix, const std::string& code) {
    return prefix + (code.empty() ? std::string("?") : code);
}

}  // namespace

// Holds the mute choice per camera: disableAudio writes it and qzApplyStartupAudioState reads it.
std::string WatchVC::qzSoundOffKey() const { return perCameraKey("qzSoundOff_", codeValue_); }

// Once this flag is set, the camera counts as seen. While it is unset, the next view starts muted
// and shows the pair hint.
std::string WatchVC::qzCameraSeenKey() const { return perCameraKey("qzCamSeen_", codeValue_); }

// ---- the audio session ----

void WatchVC::qzEnsurePlaybackAudioSession() {
    // While talk holds, or a WHIP or WHEP session exists, the session is left to those paths
    // untouched.
    if (qzTalkHolding() || qzTalkWhip() || qzWhep()) return;
    auto& session = media::AudioSession::shared();
    if (session.category() != media::AudioSessionCategory::playback) {
        // If the category cannot be set, the session is not activated. It is activated only when
        // the category is already playback or was just switched to it.
        if (!session.setCategory(media::AudioSessionCategory::playback, 0)) {
            QZDiagnostics::journal("mon_audio_cat_err");
            return;
        }
        QZDiagnostics::journal("mon_audio_cat_fix");
    }
    session.setActive(true);
}

// Any thread: only the notice is read here.
void WatchVC::qzOnAudioInterruption(const base::Notification& notification) {
    const auto* type = base::values::find(notification.userInfo, media::AudioSession::kInterruptionTypeKey);
    const auto ended = static_cast<int64_t>(media::AudioInterruptionType::ended);
    // Only a notice that carries a type other than "ended" is dropped. A notice without a type key
    // goes on to repair the session as well.
    if (type && base::values::integerValue(*type) != ended) return;
    onNextTurn([](WatchVC& self) {
        QZDiagnostics::journal("mon_audio_interrupt_end");
        self.qzEnsurePlaybackAudioSession();
    });
}

// ---- muting ----

void WatchVC::qzApplyStartupAudioState() {
    auto& defaults = base::UserDefaults::standard();
    // On a first view the stored sound-off flag is ignored and the camera starts muted. Later
    // views take the stored flag.
    const bool seenBefore = defaults.boolForKey(qzCameraSeenKey());
    if (seenBefore) {
        audioDisabled_ = defaults.boolForKey(qzSoundOffKey());
    } else {
        defaults.setBool(true, qzCameraSeenKey());
        audioDisabled_ = true;
    }
    defaults.synchronize();
    qzPlayerSetMuted(audioDisabled_);
    qzApplySoundButtonLook();
    // The hint waits kSoundHintDelay. showSoundPairHint checks audioDisabled_ again, because the
    // person may unmute before the delay runs out.
    if (!seenBefore) {
        afterDelay(kSoundHintDelay, &WatchVC::showSoundPairHint);
    }
}

void WatchVC::showSoundPairHint() {
    if (!audioDisabled_) return;
    QZToast::show(localized("monitoring.sound_pair_hint", kSoundPairHintFallback), view(), kSoundHintDuration);
    QZDiagnostics::journal("mon_sound_automute");
}

// Toggles despite its name: a muted screen is unmuted and an unmuted one muted. The new state is
// then saved for this camera.
void WatchVC::disableAudio() {
    if (audioDisabled_) {
        audioDisabled_ = false;
        np_->setAudioEnabled(true);
        qzPlayerSetMuted(false);
        showHUDWithText(localized("monitoring.sound_on"));
        // RTMP sound comes out of the loudspeaker; under WebRTC the stack keeps the category.
        if (!qzUseWebRtc_) {
            // Only unmuting changes the category; muting again leaves playAndRecord in place.
            media::AudioSession::shared().setCategory(media::AudioSessionCategory::playAndRecord,
                                                      media::AudioSessionOption::defaultToSpeaker);
        }
    } else {
        audioDisabled_ = true;
        qzPlayerSetMuted(true);
        showHUDWithText(localized("monitoring.sound_off"));
    }
    qzApplySoundButtonLook();
    auto& defaults = base::UserDefaults::standard();
    defaults.setBool(audioDisabled_, qzSoundOffKey());
    defaults.synchronize();
    QZDiagnostics::journal(audioDisabled_ ? "mon_sound_off" : "mon_sound_on");
}

void WatchVC::qzApplySoundButtonLook() {
    if (!disableAudioButton_) return;
    auto& layer = disableAudioButton_->layer();
    // The border colour is captured once, before the first muted look replaces it, so unmuting
    // restores it. If the layer had no colour, white at 0.1 alpha is used.
    if (!qzSoundBorderNormal_) qzSoundBorderNormal_ = layer.borderColor();
    if (audioDisabled_) {
        disableAudioButton_->setImage(templateImageNamed("speaker_off_icon"));
        disableAudioButton_->setTintColor(kMutedRed);
        layer.setBorderColor(kMutedRed.withAlpha(kMutedBorderAlpha));
    } else {
        disableAudioButton_->setImage(templateImageNamed("speaker_icon"));
        disableAudioButton_->setTintColor(ui::Color::white());
        layer.setBorderColor(qzSoundBorderNormal_.value_or(ui::Color::white(1, 0.1)));
    }
}
