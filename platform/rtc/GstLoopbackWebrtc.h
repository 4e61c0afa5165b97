#pragma once
// A webrtcbin for this machine's tests and peers: bundled, and gathering on 127.0.0.1 over UDP
// only. libnice leaves the loopback address out unless asked, and a test must never gather on
// the machine's real interfaces. Used by the GStreamer stack and by the loopback WHIP/WHEP peer.
typedef struct _GstElement GstElement;

namespace rtc {

// Makes a webrtcbin, adds it to `pipeline` and returns it; null when the element is missing.
GstElement* addLoopbackWebrtcBin(GstElement* pipeline);

}  // namespace rtc
