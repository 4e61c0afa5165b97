#pragma once
// Makes the process a phone without the WebRTC stack for as long as the guard lives, whatever
// this machine has installed: tests of the RTMP paths must not pick up the real GStreamer stack.
#include "core/link/QZRtc.h"
#include "platform/rtc/FakeStack.h"

class WithoutWebRtcStack {
public:
    WithoutWebRtcStack() {
        auto none = rtc::FakeStack::create();
        none->script().hasPeerConnections = false;
        QZRtc::installStack(none);
    }
    ~WithoutWebRtcStack() { QZRtc::installStack(nullptr); }
    WithoutWebRtcStack(const WithoutWebRtcStack&) = delete;
    WithoutWebRtcStack& operator=(const WithoutWebRtcStack&) = delete;
};
