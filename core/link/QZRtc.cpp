/*
 * Each entry point first looks for a usable stack, meaning one that is installed and has peer
 * connections. Without one, calls fail with kNoSdk, return null or do nothing. The four session
 * starters all go through the full startURL. It builds a QZRtcSession, hands it the blocks and
 * media kind, lets an optional configure block adjust it, then starts it and returns it only if it
 * is still alive. Audio setup stores the category in the stack's audio session. Restoring also
 * sets the system session, and when a stack exists it holds the stack's configuration lock around
 * that change.
 */
#include "core/link/QZRtc.h"

#include "core/link/QZRtcFrameRelay.h"
#include "core/link/QZRtcSession.h"
#include "platform/media/AudioSession.h"
#include "platform/rtc/AudioSession.h"
#include "platform/rtc/Stack.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/View.h"

namespace {

// A stack that exists but has no peer connections counts as absent, so available() is false for
// it.
std::shared_ptr<rtc::Stack> usableStack() {
    auto stack = rtc::Stack::current();
    return stack && stack->hasPeerConnections() ? stack : nullptr;
}

}  // namespace

bool QZRtc::available() { return usableStack() != nullptr; }

bool QZRtc::videoAvailable() {
    auto stack = usableStack();
    return stack && stack->hasVideo();
}

// Shared session state is cleared only after the new stack is in place, so state kept for the old
// stack is forgotten before any session is made on the new one.
void QZRtc::installStack(std::shared_ptr<rtc::Stack> stack) {
    rtc::Stack::install(std::move(stack));
    QZRtcSession::resetSharedState();
}

void QZRtc::useAudioCategory(media::AudioSessionCategory category, media::AudioSessionMode mode, uint32_t options) {
    auto stack = usableStack();
    if (!stack) return;
    // The category is stored first, so ensureManualAudio runs against the configuration just
    // given.
    stack->audioSession().setDefaultConfiguration({category, mode, options});
    QZRtcSession::ensureManualAudio(stack->audioSession());
}

void QZRtc::restoreAudioToCategory(media::AudioSessionCategory category, media::AudioSessionMode mode,
                                   uint32_t options) {
    auto& system = media::AudioSession::shared();
    auto stack = usableStack();
    // Without a usable stack the system session is set directly. With one, the stack's default is
    // updated too, and the system change is bracketed by the stack's configuration lock.
    if (!stack) {
        system.setCategory(category, options);
        system.setActive(true);
        return;
    }
    auto& audioSession = stack->audioSession();
    audioSession.setDefaultConfiguration({category, mode, options});
    audioSession.lockForConfiguration();
    system.setCategory(category, options);
    system.setActive(true);
    audioSession.unlockForConfiguration();
}

std::shared_ptr<QZRtcSession> QZRtc::startURL(const std::string& url, bool recvOnly, int64_t media, double deadline,
                                              Block onReady, Block onAudio, FailBlock onFail,
                                              ConfigureBlock configure) {
    // Checks run in order and stop at the first failure: no stack gives kNoSdk, and an empty URL
    // gives kBadUrl. Either way the fail block runs inside this call and null is returned.
    if (!available()) {
        if (onFail) onFail(QZRtcFailReason::kNoSdk);
        return nullptr;
    }
    if (url.empty()) {
        if (onFail) onFail(QZRtcFailReason::kBadUrl);
        return nullptr;
    }
    auto session = QZRtcSession::create();
    session->setOnReady(std::move(onReady));
    session->setOnAudio(std::move(onAudio));
    session->setOnFail(std::move(onFail));
    session->setMedia(media);
    session->setAudioPacketsSent(-1);
    session->setAudioEnabled(true);
    // configure runs after the defaults and before the start, so what it sets (the relay and view
    // for WHEP video) is in place when the session starts and may override those defaults.
    if (configure) configure(*session);
    session->startWithURL(url, recvOnly, deadline);
    // A session that failed during the start has already run its fail block, and returning null
    // keeps callers from holding it.
    return session->isDead() ? nullptr : session;
}

std::shared_ptr<QZRtcSession> QZRtc::startURL(const std::string& url, bool recvOnly, double deadline, Block onReady,
                                              Block onAudio, FailBlock onFail) {
    return startURL(url, recvOnly, QZRtcSession::kMediaAudio, deadline, std::move(onReady), std::move(onAudio),
                    std::move(onFail), nullptr);
}

std::shared_ptr<QZRtcSession> QZRtc::qzWhipPublishToURL(const std::string& url, double deadline, Block onReady,
                                                        FailBlock onFail) {
    return startURL(url, false, deadline, std::move(onReady), nullptr, std::move(onFail));
}

std::shared_ptr<QZRtcSession> QZRtc::qzWhepPlayFromURL(const std::string& url, double deadline, Block onReady,
                                                       Block onAudio, FailBlock onFail) {
    return startURL(url, true, deadline, std::move(onReady), std::move(onAudio), std::move(onFail));
}

std::shared_ptr<QZRtcSession> QZRtc::qzWhipPublishVideoToURL(const std::string& url, double deadline, Block onReady,
                                                             FailBlock onFail) {
    return startURL(url, false, QZRtcSession::kMediaPublishVideo, deadline, std::move(onReady), nullptr,
                    std::move(onFail), nullptr);
}

std::shared_ptr<QZRtcSession> QZRtc::qzWhepPlayVideoFromURL(const std::string& url, double deadline,
                                                            const std::shared_ptr<ui::View>& videoView, Block onReady,
                                                            Block onFirstFrame, SizeBlock onSize, FailBlock onFail) {
    if (!videoAvailable()) {
        if (onFail) onFail(QZRtcFailReason::kNoSdk);
        return nullptr;
    }
    // A null view is accepted, but a non-null view must be a media::VideoRenderer or the call
    // fails with kNoView.
    if (videoView && !std::dynamic_pointer_cast<media::VideoRenderer>(videoView)) {
        if (onFail) onFail(QZRtcFailReason::kNoView);
        return nullptr;
    }
    // The relay is made inside configure, so each session gets its own relay carrying onFirstFrame
    // and onSize.
    auto configure = [videoView, onFirstFrame = std::move(onFirstFrame), onSize = std::move(onSize)](QZRtcSession& session) {
        session.setRelay(QZRtcFrameRelay::create(onFirstFrame, onSize));
        session.setVideoView(videoView);
    };
    return startURL(url, true, QZRtcSession::kMediaPlayVideo, deadline, std::move(onReady), nullptr, std::move(onFail),
                    configure);
}

std::shared_ptr<ui::VideoView> QZRtc::makeVideoView() {
    if (!videoAvailable()) return nullptr;
    return ui::VideoView::create();
}

std::shared_ptr<QZRtcSession> QZRtc::startAudioProbe() {
    if (!available()) return nullptr;
    auto probe = QZRtcSession::create();
    // A probe whose local audio fails to start is dropped and null is returned.
    return probe->startLocalAudioProbe() ? probe : nullptr;
}

void QZRtc::stopAudioProbe(const std::shared_ptr<QZRtcSession>& probe) {
    if (probe) probe->stop();
}
