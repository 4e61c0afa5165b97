#pragma once
// The WebRTC stack on GStreamer's webrtcbin: each peer connection is a pipeline with a webrtcbin,
// fed by its sending branches (the microphone through the stack's audio device, camera frames
// pushed through an appsrc, scaled and encoded) and feeding its receiving branches (H.264 decoded
// to BGRA frames for the renderers, Opus decoded and played on the device's output). ICE gathers
// host candidates only, on the machine's interfaces or, for tests, on loopback (GstWebrtcBin.h).
// Present only when GStreamer starts and every element it needs is installed.
//
// GStreamer calls back on its own threads; no callback holds the peer connection raw, so closing
// it while media flows is safe.
#include <memory>

#include "platform/rtc/GstWebrtcBin.h"

namespace rtc {

class Stack;

class GstStack {
public:
    // Null when GStreamer or one of its elements is missing. Without a scope: the configured one.
    static std::shared_ptr<Stack> create();
    static std::shared_ptr<Stack> create(IceScope scope);
};

}  // namespace rtc
