#include "camera/StreamWhipPublisher.h"

#include <nlohmann/json.hpp>

#include "core/QZDiagnostics.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Clock.h"

StreamWhipPublisher::StreamWhipPublisher(Host& host) : host_(host) {}

StreamWhipPublisher::~StreamWhipPublisher() {
    if (session_) session_->stop();
}

bool StreamWhipPublisher::start(const std::string& url, double deadline) {
    inUse_ = true;
    rtmpStopped_ = false;
    startedAt_ = base::Clock::wallTime();
    QZDiagnostics::journal("cam_whip_start");
    const auto weak = weak_from_this();
    session_ = QZRtc::qzWhipPublishVideoToURL(
        url, deadline,
        [weak] {
            if (auto self = weak.lock()) self->host_.whipReady();
        },
        [weak](const std::string& reason) {
            // A late failure after teardown is dropped.
            auto self = weak.lock();
            if (self && self->session_) self->host_.whipFailed(reason);
        });
    return session_ != nullptr;
}

std::shared_ptr<QZRtcSession> StreamWhipPublisher::release() {
    auto held = std::exchange(session_, nullptr);
    if (held) held->stop();
    inUse_ = false;
    rtmpStopped_ = false;
    return held;
}

void StreamWhipPublisher::applyAudio(bool userMuted) {
    if (session_) session_->setAudioEnabled(!userMuted && !talkMuted_);
}

void StreamWhipPublisher::noteFailure(const std::string& reason) {
    failReason_ = reason.empty() ? "unknown" : reason;
    ++failCount_;
    failLatched_ = true;
}

void StreamWhipPublisher::clearFailureRun() {
    failCount_ = 0;
    distressSent_ = false;
}

std::string StreamWhipPublisher::takeDistressQuery() {
    if (failCount_ == 0 || distressSent_) return "";
    distressSent_ = true;
    // noteFailure never leaves the reason empty.
    QZDiagnostics::journal("cam_whip_distress_" + failReason_);
    QZDiagnostics::report("webrtc_fail",
                          nlohmann::json{{"role", "cam"}, {"reason", failReason_}, {"attempts", failCount_}}.dump());
    return "&app_webrtc_fail=1&reason=" + failReason_ + "&attempts=" + std::to_string(failCount_);
}
