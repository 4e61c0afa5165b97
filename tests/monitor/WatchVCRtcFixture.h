#pragma once
// The monitor screen with the WebRTC stack faked: the stored transport is "webrtc" with a WebRTC
// base, the fake stack answers, and the WHEP offer of the camera gets an H.264 answer with a
// session resource.
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/link/QZPip.h"
#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "platform/media/PixelBuffer.h"
#include "platform/rtc/FakeStack.h"
#include "platform/media/VideoFrame.h"
#include "tests/monitor/WatchVCFixture.h"

class WatchVCRtcTest : public WatchVCTest {
public:
    static constexpr const char* kHlsBase = "http://stream.zorvik.localhost:8888";

    void SetUp() override {
        WatchVCTest::SetUp();
        offerWebRtcVideo();
        qz_set_video_transport("webrtc");
        qz_set_webrtc_base(kWebrtcBase);
    }

    void refuseWhep() { http->respond(std::string("/") + kCode + "/whep", {.statusCode = 500}); }

    std::shared_ptr<rtc::FakePeerConnection> pc() { return stack->lastPeerConnection(); }
    // The session made last (WHEP playback, or talk-back's WHIP) still runs: its peer connection is open.
    bool sessionOpen() {
        const auto last = pc();
        return last && !last->isClosed();
    }
    // One received picture of the camera (and its size), as the stack's rendering thread delivers it.
    void deliverFrame() {
        auto frame = std::make_shared<media::VideoFrame>(media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 48), 0,
                                                       static_cast<int64_t>(++frames) * 33'000'000);
        pc()->remoteVideoTrack()->deliverFrame(frame);
        loop().runUntilIdle();
    }
    void deliverSize() {
        pc()->remoteVideoTrack()->deliverSize({64, 48});
        loop().runUntilIdle();
    }
    void failConnection() {
        pc()->setConnectionState(rtc::PeerConnectionState::failed);
        loop().runUntilIdle();
    }

    int frames = 0;
};
