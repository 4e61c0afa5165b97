#pragma once
// The camera's WHIP publish beside (and, once ready, instead of) its RTMP publish: the session,
// whether WHIP is the transport in use, whether RTMP was stopped for it, a start deferred until
// RTMP runs, the talk-back mute of its microphone, and the failure run the service hears of once
// (last reason, failures since the last success, the latch that keeps WHIP off until the
// service's transport changes, whether the distress suffix went out).
//
// It owns the session and that state; readiness and failure go to the host, which switches the
// live session and tells the service. Main thread only; the session's callbacks hold it weakly and
// the screen that owns it outlives it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QZRtcSession;

class StreamWhipPublisher : public std::enable_shared_from_this<StreamWhipPublisher> {
public:
    class Host {
    public:
        virtual void whipReady() = 0;
        virtual void whipFailed(const std::string& reason) = 0;

    protected:
        ~Host() = default;
    };

    explicit StreamWhipPublisher(Host& host);
    ~StreamWhipPublisher();
    StreamWhipPublisher(const StreamWhipPublisher&) = delete;
    StreamWhipPublisher& operator=(const StreamWhipPublisher&) = delete;

    // Publishes to `url`; false when the stack made no session.
    bool start(const std::string& url, double deadline);
    // Drops the session and the transport flags; returns the session it held, if any.
    std::shared_ptr<QZRtcSession> release();
    // Microphone on unless the person muted it or a monitor talks.
    void applyAudio(bool userMuted);
    // Counts a failure, remembers its reason ("unknown" when empty) and latches WHIP off.
    void noteFailure(const std::string& reason);
    // A success ends the failure run.
    void clearFailureRun();
    // The distress suffix once per failure run; empty when there is nothing to tell.
    std::string takeDistressQuery();

    const std::shared_ptr<QZRtcSession>& session() const { return session_; }
    bool inUse() const { return inUse_; }
    bool rtmpStopped() const { return rtmpStopped_; }
    void setRtmpStopped(bool stopped) { rtmpStopped_ = stopped; }
    bool failLatched() const { return failLatched_; }
    void setFailLatched(bool latched) { failLatched_ = latched; }
    const std::string& failReason() const { return failReason_; }
    int64_t failCount() const { return failCount_; }
    bool distressSent() const { return distressSent_; }
    const std::optional<double>& startedAt() const { return startedAt_; }
    bool deferred() const { return deferred_; }
    void setDeferred(bool deferred) { deferred_ = deferred; }
    bool talkMuted() const { return talkMuted_; }
    void setTalkMuted(bool muted) { talkMuted_ = muted; }

private:
    Host& host_;
    std::shared_ptr<QZRtcSession> session_;
    bool inUse_ = false;
    bool rtmpStopped_ = false;
    bool failLatched_ = false;
    std::string failReason_;
    int64_t failCount_ = 0;
    bool distressSent_ = false;
    std::optional<double> startedAt_;  // wall-clock seconds
    bool deferred_ = false;
    bool talkMuted_ = false;
};
