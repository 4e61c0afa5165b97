// The WHEP answer as a media server sends it: the SDP body and the Location of the session
// resource, through a monitor's WebRTC session on the fake stack and the scripted HTTP transport,
// from the answer to the DELETE at teardown. Input: the Location, a line break, then the body.
#include <memory>
#include <string>

#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "fuzz/FuzzTargets.h"
#include "platform/base/RunLoop.h"
#include "platform/net/FakeTransport.h"
#include "platform/net/Transport.h"
#include "platform/rtc/FakeStack.h"
#include "platform/ui/VideoView.h"

void fuzzRtcSession(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto lineEnd = input.find('\n');
    net::FakeTransport::ScriptedReply reply;
    reply.statusCode = 201;
    if (lineEnd != std::string::npos) {
        reply.headers["Location"] = input.substr(0, lineEnd);
        reply.body = input.substr(lineEnd + 1);
    } else {
        reply.body = input;
    }
    auto stack = rtc::FakeStack::create();
    auto http = net::FakeTransport::create();
    http->respond("/AB12CD34/whep", reply);
    QZRtc::installStack(stack);
    net::Transport::setDefault(http);
    auto noop = [] {};
    auto session = QZRtc::qzWhepPlayVideoFromURL("http://stream.zorvik.localhost:8889/AB12CD34/whep", 12,
                                                 QZRtc::makeVideoView(), noop, noop, [](auto) {}, [](auto&) {});
    auto& loop = base::RunLoop::main();
    loop.runUntilIdle();
    loop.advance(1);
    if (session) session->stop();
    loop.runUntilIdle();
    session.reset();
    QZRtc::installStack(nullptr);
    net::Transport::setDefault(nullptr);
    loop.runUntilIdle();
}
