/*
 * Keeps talk-back audio on the built-in speaker while a talk-back runs. qzTalkBeginSpeakerRoute
 * resets the per-talk state, subscribes to route changes, checks at once and starts a repeating
 * timer. Each check goes through qzTalkApplySpeakerRoute, which does nothing once
 * qzTalkEndSpeakerRoute clears active_. A check that finds the route off the speaker spends one of
 * kMaxRouteKicks attempts.
 */
#include "camera/StreamTalkSpeakerRoute.h"

#include "core/QZDiagnostics.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"

namespace {

constexpr double kRouteInterval = 1;
// When the limit is reached, the check stops the timer, but route changes still call it and it
// then returns at once.
constexpr uint64_t kMaxRouteKicks = 8;

media::AudioSession& audioSession() { return media::AudioSession::shared(); }

}  // namespace

StreamTalkSpeakerRoute::StreamTalkSpeakerRoute(uint32_t categoryOptions) : categoryOptions_(categoryOptions) {}

StreamTalkSpeakerRoute::~StreamTalkSpeakerRoute() {
    stopTimer();
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

void StreamTalkSpeakerRoute::qzTalkBeginSpeakerRoute() {
    active_ = true;
    ok_ = false;
    errorLogged_ = false;
    kicks_ = 0;
    // Dropping any earlier observation first keeps a second begin from registering the handler
    // twice.
    base::NotificationCenter::defaultCenter().removeObserver(this, media::AudioSession::kRouteChangeNotification);
    observe(media::AudioSession::kRouteChangeNotification, &audioSession(),
            &StreamTalkSpeakerRoute::qzTalkApplySpeakerRoute, base::Queue::main());
    qzTalkApplySpeakerRoute();
    stopTimer();
    timer_ = scheduleTimer(kRouteInterval, true, &StreamTalkSpeakerRoute::qzTalkApplySpeakerRoute);
}

void StreamTalkSpeakerRoute::qzTalkApplySpeakerRoute() {
    if (!active_) return;
    // A route already on the speaker counts as a success without spending an attempt, even after
    // the limit.
    if (qzAudioOutputIsSpeaker()) {
        qzTalkNoteRouteOk();
        return;
    }
    if (kicks_ >= kMaxRouteKicks) {
        stopTimer();
        return;
    }
    ++kicks_;
    // When something else moved the session off play-and-record with default-to-speaker, the
    // category is set again before the override.
    bool talkCategory = audioSession().category() == media::AudioSessionCategory::playAndRecord &&
                        (audioSession().categoryOptions() & media::AudioSessionOption::defaultToSpeaker);
    if (!talkCategory) setTalkCategory();
    media::AudioSessionError error;
    if (audioSession().overrideOutputAudioPort(media::AudioPortOverride::speaker, &error)) {
        qzTalkNoteRouteOk();
        return;
    }
    // Only the first failure of a talk-back is logged and journaled; later checks keep retrying
    // quietly.
    if (errorLogged_) return;
    errorLogged_ = true;
    base::Log::log("qzTalk: speaker override failed: " + error.description);
    QZDiagnostics::journal("cam_talk_route_err");
}

void StreamTalkSpeakerRoute::qzTalkEndSpeakerRoute() {
    active_ = false;
    stopTimer();
    base::NotificationCenter::defaultCenter().removeObserver(this, media::AudioSession::kRouteChangeNotification);
    setTalkCategory();
    audioSession().overrideOutputAudioPort(media::AudioPortOverride::none);
}

void StreamTalkSpeakerRoute::stopTimer() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

bool StreamTalkSpeakerRoute::qzAudioOutputIsSpeaker() {
    return audioSession().currentRoute().hasOutput(media::AudioPortType::builtInSpeaker);
}

void StreamTalkSpeakerRoute::qzTalkNoteRouteOk() {
    // The success entry is journaled once per talk-back, because begin clears ok_.
    if (ok_) return;
    ok_ = true;
    QZDiagnostics::journal("cam_talk_route_spk");
}

void StreamTalkSpeakerRoute::setTalkCategory() const {
    // Errors are left to the override that follows, which reports its own.
    audioSession().setCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode,
                               categoryOptions_);
}
