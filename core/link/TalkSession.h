#pragma once
// The monitor's audio-only talk publisher: the microphone to an RTMP address while the talk
// button is held, kept warm between presses. The publishing engine implements it and start-up
// installs the engine (LinkHooks::talkPublisher), so the monitor never names the engine. Calls
// and callbacks on the main queue.
#include <cstdint>
#include <memory>
#include <string>

class TalkSession;

class TalkSessionDelegate {
public:
    virtual ~TalkSessionDelegate() = default;
    // The publisher's live state (2: publishing).
    virtual void liveStateDidChange(TalkSession* session, uint64_t state) = 0;
};

class TalkSession {
public:
    // Posted with the session as object once its first sound has gone out.
    static constexpr const char* kFirstAudioFrameNotification = "TalkSessionFirstAudioFrameNotification";

    // A new publisher from the installed engine; none before start-up installed one.
    static std::shared_ptr<TalkSession> make();
    // Process-wide microphone facts for the talk reports: PCM slices rendered, and the
    // "u%d/i%d/s%d" statuses of the last unit restart ("" without an engine).
    static uint64_t qzAudioPcmCount();
    static std::string qzAudioRestartStatus();

    virtual ~TalkSession() = default;
    virtual void setDelegate(std::weak_ptr<TalkSessionDelegate> delegate) = 0;
    virtual void startLive(const std::string& rtmpURL) = 0;
    virtual void stopLive() = 0;
    virtual void setRunning(bool running) = 0;
    // Rebuilds the microphone unit after another user of the audio session is done with it.
    virtual void qzRestartAudioCapture() = 0;
};

// The engine behind the talk sessions.
class TalkPublisher {
public:
    virtual ~TalkPublisher() = default;
    virtual std::shared_ptr<TalkSession> makeSession() = 0;
    virtual uint64_t audioPcmCount() const = 0;
    virtual std::string audioRestartStatus() const = 0;
};
