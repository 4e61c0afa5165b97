#pragma once
// The loopback WHIP/WHEP media peer that stands where a media server would: a WHIP publisher posts
// its offer for a stream name (POST <base>/<stream>/whip) and gets 201, the answer and the Location
// of its session; WHEP players of the same stream (POST <base>/<stream>/whep) get what is published
// there, relayed without decoding (H.264 and Opus). DELETE of a session's Location ends it. Given
// an RTMP server to feed, it also publishes each stream's pictures and sound there under the
// stream's name while its WHIP publisher sends (see RtmpFeed): the server's HLS then shows and
// sounds the camera's present whether it publishes over RTMP or WHIP. It serves on its own
// loopback port (cpp-httplib) and runs one GStreamer webrtcbin per session, ICE on 127.0.0.1 over
// UDP only. Stream names are letters, digits and "_" (a code, or a code and "_talk").
#include <memory>
#include <string>

namespace standin {

class WebRtcPeer {
public:
    WebRtcPeer();
    ~WebRtcPeer();
    WebRtcPeer(const WebRtcPeer&) = delete;
    WebRtcPeer& operator=(const WebRtcPeer&) = delete;

    // Streams published from now on are also published to "<rtmpBase>/<stream>"
    // (rtmp://host:port/application); empty: to no RTMP server.
    void feedRtmp(const std::string& rtmpBase);
    // Binds and serves on a thread; false when GStreamer's elements are missing or the port cannot
    // be bound.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    // Ends every session and returns when the serving thread is done.
    void stop();
    // Serves again on the host and port of the last start, after stop(); false when it never
    // served or cannot bind that port again. Players and publishers start over.
    bool restart();
    int port() const;  // -1 while stopped
    // The port it serves on, or served on last while stopped; -1 before it ever served.
    int lastPort() const;
    // "http://<host>:<port>/rtc": the WebRTC base that stream addresses are formed from.
    std::string baseUrl() const;
    // Live sessions (publishers and players).
    size_t sessionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin
