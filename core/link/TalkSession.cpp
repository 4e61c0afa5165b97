/*
 * Forwards the static talk calls to whichever publisher LinkHooks holds, read afresh on every
 * call. Without a publisher, make logs and returns null, and the two reports give zero and the
 * empty text.
 */
#include "core/link/TalkSession.h"

#include "core/link/LinkHooks.h"
#include "platform/base/Log.h"

std::shared_ptr<TalkSession> TalkSession::make() {
    if (auto publisher = LinkHooks::current().talkPublisher) return publisher->makeSession();
    base::Log::log("TalkSession: no talk publisher installed");
    return nullptr;
}

uint64_t TalkSession::qzAudioPcmCount() {
    const auto publisher = LinkHooks::current().talkPublisher;
    return publisher ? publisher->audioPcmCount() : 0;
}

std::string TalkSession::qzAudioRestartStatus() {
    const auto publisher = LinkHooks::current().talkPublisher;
    return publisher ? publisher->audioRestartStatus() : std::string();
}
