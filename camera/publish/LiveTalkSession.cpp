/*
 * Builds the talk session around an audio-only live session and forwards its state changes and its
 * first-audio notification under the talk session's own identity.
 */
#include "camera/publish/LiveTalkSession.h"

#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "platform/base/NotificationCenter.h"

std::shared_ptr<LiveTalkSession> LiveTalkSession::create(LiveSessionFactories factories) {
    // No video configuration, and only the microphone is captured.
    auto session = YMLiveSession::create(YMLiveAudioConfiguration::defaultConfiguration(), nullptr, YMLiveCaptureAudio,
                                         std::move(factories));
    session->disableAudioLevelDetection();
    // The constructor is private, so make_shared cannot reach it; the delegate is set only now
    // because weak_from_this is empty until a shared_ptr owns the object.
    auto talk = std::shared_ptr<LiveTalkSession>(new LiveTalkSession(session));
    session->setDelegate(talk->weak_from_this());
    // The live session posts on the main queue; the talk session passes it on at once.
    talk->observe(LiveSessionNotification::kFirstAudioFrame, session.get(), [](LiveTalkSession& self) {
        base::NotificationCenter::defaultCenter().post(kFirstAudioFrameNotification, static_cast<const TalkSession*>(&self));
    });
    return talk;
}

// The observation made in create() is removed before the object goes away.
LiveTalkSession::~LiveTalkSession() { base::NotificationCenter::defaultCenter().removeObserver(this); }

void LiveTalkSession::startLive(const std::string& rtmpURL) {
    auto stream = std::make_shared<YMLiveStreamInfo>();
    stream->url = rtmpURL;
    session_->startLive(stream);
}

void LiveTalkSession::liveStateDidChange(YMLiveSession*, uint64_t state) {
    // The live session pointer is dropped: the delegate is told about this talk session.
    if (auto delegate = delegate_.lock()) delegate->liveStateDidChange(this, state);
}
