// StreamVC: keeping talk-back on the loudspeaker. While talk-back plays, every route change and a
// 1 s timer check that the sound leaves through the built-in speaker, and force it there when it
// does not (a headset plugged in, a category changed by someone else), at most eight times per
// talk-back so that a person who insists on the headset wins in the end.
#include "camera/StreamVC.h"
#include "core/QZDiagnostics.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"

namespace {

static_assert(StreamVC::kCallAudioOptions == (media::AudioSessionOption::mixWithOthers |
                                              media::AudioSessionOption::interruptSpokenAudioAndMixWithOthers |
                                              media::AudioSessionOption::defaultToSpeaker));

media::AudioSession& audioSession() { return media::AudioSession::shared(); }

void setTalkCategory() {
    // Errors are left to the override that follows, which reports its own.
    audioSession().setCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                               StreamVC::kCallAudioOptions);
}

}  // namespace

void StreamVC::qzTalkBeginSpeakerRoute() {
    qzTalkRouteActive = true;
    qzTalkRouteOk = false;
    qzTalkRouteErrLogged = false;
    qzTalkRouteKicks = 0;
    auto& center = base::NotificationCenter::defaultCenter();
    center.removeObserver(this, media::AudioSession::kRouteChangeNotification);
    observe(media::AudioSession::kRouteChangeNotification, &audioSession(), &StreamVC::qzTalkOnRouteChange);
    qzTalkApplySpeakerRoute();
    invalidate(qzTalkRouteTimer);
    qzTalkRouteTimer = base::Timer::scheduled(kTalkRouteInterval, true, weakSelf(),
                                              std::function<void(StreamVC&, base::Timer&)>(
                                                  [](StreamVC& self, base::Timer&) { self.qzTalkApplySpeakerRoute(); }));
}

void StreamVC::qzTalkOnRouteChange(const base::Notification&) {
    base::RunLoop::main().post([weak = weakSelf()] {
        if (auto self = weak.lock()) self->qzTalkApplySpeakerRoute();
    });
}

void StreamVC::qzTalkApplySpeakerRoute() {
    if (!qzTalkRouteActive) return;
    if (qzAudioOutputIsSpeaker()) {
        qzTalkNoteRouteOk();
        return;
    }
    if (qzTalkRouteKicks >= kTalkMaxRouteKicks) {
        invalidate(qzTalkRouteTimer);
        return;
    }
    ++qzTalkRouteKicks;
    bool talkCategory = audioSession().category() == media::AudioSessionCategory::playAndRecord &&
                        (audioSession().categoryOptions() & media::AudioSessionOption::defaultToSpeaker);
    if (!talkCategory) setTalkCategory();
    media::AudioSessionError error;
    if (audioSession().overrideOutputAudioPort(media::AudioPortOverride::speaker, &error)) {
        qzTalkNoteRouteOk();
        return;
    }
    if (qzTalkRouteErrLogged) return;
    qzTalkRouteErrLogged = true;
    base::Log::log("qzTalk: speaker override failed: " + error.description);
    QZDiagnostics::journal("cam_talk_route_err");
}

void StreamVC::qzTalkNoteRouteOk() {
    if (qzTalkRouteOk) return;
    qzTalkRouteOk = true;
    QZDiagnostics::journal("cam_talk_route_spk");
}

bool StreamVC::qzAudioOutputIsSpeaker() {
    return audioSession().currentRoute().hasOutput(media::AudioPortType::builtInSpeaker);
}

void StreamVC::qzTalkEndSpeakerRoute() {
    qzTalkRouteActive = false;
    invalidate(qzTalkRouteTimer);
    base::NotificationCenter::defaultCenter().removeObserver(this, media::AudioSession::kRouteChangeNotification);
    setTalkCategory();
    audioSession().overrideOutputAudioPort(media::AudioPortOverride::none);
}
