#pragma once
// The WebRTC stack as the application uses it, in standard WebRTC terms: a factory that makes peer
// connections, sources and tracks (PeerConnectionFactory.h); peer connections with transceivers,
// offer/answer, ICE gathering state, statistics and a delegate (PeerConnection.h); renderers on
// received video (VideoFrame.h); the stack's own audio session (AudioSession.h). Results and
// delegate events arrive on the stack's threads: callers hop to the main queue themselves. The
// process has one stack: the GStreamer webrtcbin one when its elements are installed, or whatever
// a test installs (FakeStack).
#include <memory>

namespace media {
class AudioOutput;
}

namespace rtc {

class AudioSession;
class PeerConnectionFactory;

class Stack {
public:
    virtual ~Stack() = default;

    // The process's stack: the installed one, else the GStreamer stack when its elements exist,
    // else null.
    static std::shared_ptr<Stack> current();
    // Replaces the process's stack (tests install a FakeStack; null brings back the default).
    static void install(std::shared_ptr<Stack> stack);

    // Factory, peer connection and audio session are usable.
    virtual bool hasPeerConnections() const = 0;
    // Received video can be shown (a video view and a GPU).
    virtual bool hasVideo() const = 0;
    // One factory per stack, made on first use with default settings.
    virtual std::shared_ptr<PeerConnectionFactory> factory() = 0;
    virtual AudioSession& audioSession() = 0;
    // Where received sound is played while the stack's audio is on; null when it plays nowhere.
    virtual std::shared_ptr<media::AudioOutput> audioOutput() const { return nullptr; }
};

}  // namespace rtc
