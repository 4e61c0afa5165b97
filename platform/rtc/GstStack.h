#pragma once
// The WebRTC stack on GStreamer's webrtcbin: each peer connection is a pipeline with a webrtcbin,
// fed by its sources (a test-tone microphone, frames pushed from the camera through an appsrc)
// and feeding its decoders (received H.264 to I420 frames for the renderers, received Opus to a
// counting sink). ICE is limited to loopback and UDP. Present only when GStreamer starts and every
// element it needs is installed.
#include <memory>

namespace rtc {

class Stack;

class GstStack {
public:
    // Null when GStreamer or one of its elements is missing.
    static std::shared_ptr<Stack> create();
};

}  // namespace rtc
