// StreamVC: playing the monitor's talk-back, done by StreamTalkPlayer and its loudspeaker route.
#include <optional>

#include <nlohmann/json.hpp>

#include "camera/StreamVC.h"
#include "core/link/QZMqttSync.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Values.h"
#include "platform/media/AudioSession.h"

// The build stops unless kCallAudioOptions is exactly these three options: mix with other audio,
// interrupt spoken audio while mixing, and default to the loudspeaker.
static_assert(StreamVC::kCallAudioOptions == (media::AudioSessionOption::mixWithOthers |
                                              media::AudioSessionOption::interruptSpokenAudioAndMixWithOthers |
                                              media::AudioSessionOption::defaultToSpeaker));

// A missing "talk" counts as a stop, and a missing "proto" becomes null JSON. Both are copied into
// a post to the main run loop, where the start or stop runs. The strong reference keeps the screen
// alive until the post runs, and a screen left meanwhile ignores it.
void StreamVC::qzOnMqttTalk(const base::Notification& notification) {
    const auto* talk = base::values::find(notification.userInfo, "talk");
    bool start = talk && base::values::boolValue(*talk);
    const auto* found = base::values::find(notification.userInfo, "proto");
    nlohmann::json proto = found ? *found : nlohmann::json();
    base::RunLoop::main().post([self = strongSelf(this), start, proto] {
        if (self->isLeft()) return;
        if (start) {
            self->qzTalkStartWithProto(proto);
        } else {
            self->qzTalkStop("signal");
        }
    });
}

// The proto goes out only while playing, so a stop is published without one.
void StreamVC::talkPlayingChanged(bool playing, const std::string& proto) {
    mqtt_->publishTalkPlaying(playing, playing ? std::optional(proto) : std::nullopt);
}

// This method and each qzTalk method below forward to the talk player or to its speaker route,
// with no logic of their own.
void StreamVC::qzTalkStartWithProto(const nlohmann::json& proto) { talk_->startWithProto(proto); }

void StreamVC::qzTalkStop(const std::string& reason) { talk_->stop(reason); }

void StreamVC::qzTalkSwitchFrom(const std::string& from, const std::string& to) { talk_->switchFrom(from, to); }

void StreamVC::qzTalkStartRtmp() { talk_->startRtmp(); }

void StreamVC::qzTalkStartWhep() { talk_->startWhep(); }

void StreamVC::qzTalkFallbackToRtmp(const std::string& reason) { talk_->fallbackToRtmp(reason); }

void StreamVC::qzTalkArmSafety() { talk_->armSafety(); }

void StreamVC::qzTalkRestoreOwnAudio() { talk_->restoreOwnAudio(); }

void StreamVC::qzTalkProbeAudioAfterStopWithProto(const std::string& proto) { talk_->probeAudioAfterStop(proto); }

void StreamVC::qzTalkInvalidateTimers() { talk_->invalidateTimers(); }

void StreamVC::qzTalkBeginSpeakerRoute() { talk_->route().begin(); }

void StreamVC::qzTalkApplySpeakerRoute() { talk_->route().apply(); }

// A static check of the current audio output, independent of this screen's route object.
bool StreamVC::qzAudioOutputIsSpeaker() { return StreamTalkSpeakerRoute::outputIsSpeaker(); }

void StreamVC::qzTalkEndSpeakerRoute() { talk_->route().end(); }
