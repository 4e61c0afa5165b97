#pragma once
// The monitor's talk session over a live session that captures only the microphone, without
// sound-level detection: it publishes to the address it is given, tells its delegate the live
// state and announces the first sound sent, both naming itself rather than the live session.
// LiveTalkPublisher is the engine start-up installs for the monitor.
#include <memory>
#include <string>

#include "camera/publish/YMLiveSession.h"
#include "core/link/TalkSession.h"
#include "platform/base/WeakCalls.h"

class LiveTalkSession : public TalkSession,
                      public YMLiveSessionDelegate,
                      public std::enable_shared_from_this<LiveTalkSession>,
                      public base::WeakCalls<LiveTalkSession> {
public:
    static std::shared_ptr<LiveTalkSession> create(LiveSessionFactories factories = LiveSessionFactories::standard());
    ~LiveTalkSession() override;
    LiveTalkSession(const LiveTalkSession&) = delete;
    LiveTalkSession& operator=(const LiveTalkSession&) = delete;

    void setDelegate(std::weak_ptr<TalkSessionDelegate> delegate) override { delegate_ = std::move(delegate); }
    void startLive(const std::string& rtmpURL) override;
    void stopLive() override { session_->stopLive(); }
    void setRunning(bool running) override { session_->setRunning(running); }
    void qzRestartAudioCapture() override { session_->qzRestartAudioCapture(); }

    void liveStateDidChange(YMLiveSession* session, uint64_t state) override;

private:
    explicit LiveTalkSession(std::shared_ptr<YMLiveSession> session) : session_(std::move(session)) {}

    const std::shared_ptr<YMLiveSession> session_;
    std::weak_ptr<TalkSessionDelegate> delegate_;
};

class LiveTalkPublisher : public TalkPublisher {
public:
    std::shared_ptr<TalkSession> makeSession() override { return LiveTalkSession::create(); }
    uint64_t audioPcmCount() const override { return YMLiveSession::qzAudioPcmCount(); }
    std::string audioRestartStatus() const override { return YMLiveSession::qzAudioRestartStatus(); }
};
