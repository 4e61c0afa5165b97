#pragma once
// The monitor screen with the WebRTC stack faked: the stored transport is "webrtc" with a WebRTC
// base, the fake stack answers, and the WHEP offer of the camera gets an H.264 answer with a
// session resource. Picture in picture starts idle with a system that allows it.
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
#include "platform/ui/Label.h"
#include "platform/ui/PictureInPictureController.h"
#include "tests/monitor/WatchVCFixture.h"

class WatchVCRtcTest : public WatchVCTest {
public:
    static constexpr const char* kHlsBase = "http://stream.zorvik.localhost:8888";

    void SetUp() override {
        WatchVCTest::SetUp();
        ui::PictureInPictureController::resetForTesting();
        QZPip::resetForTesting();
        offerWebRtcVideo();
        qz_set_video_transport("webrtc");
        qz_set_webrtc_base(kWebrtcBase);
    }

    void TearDown() override {
        QZPip::resetForTesting();
        ui::PictureInPictureController::resetForTesting();
        WatchVCTest::TearDown();
        QZRtc::installStack(nullptr);
    }

    void refuseWhep() { http->respond(std::string("/") + kCode + "/whep", {.statusCode = 500}); }

    std::shared_ptr<rtc::FakePeerConnection> pc() { return stack->lastPeerConnection(); }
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

    // Payloads of the diagnostics reports of this kind, oldest first.
    std::vector<nlohmann::json> reportsOf(const std::string& kind) const {
        std::vector<nlohmann::json> payloads;
        for (const auto& request : http->requestsTo("metrics_report.php")) {
            const auto report = nlohmann::json::parse(request.body, nullptr, false);
            if (!report.is_object() || !report.contains("diagnostics")) continue;
            for (const auto& entry : report["diagnostics"]) {
                if (entry.value("kind", "") == kind) {
                    payloads.push_back(nlohmann::json::parse(entry.value("payload", "null"), nullptr, false));
                }
            }
        }
        return payloads;
    }
    // Whether a label with this text shows anywhere in the view's tree.
    static bool showsText(const ui::View& view, const std::string& wanted) {
        if (auto label = dynamic_cast<const ui::Label*>(&view); label && label->text() == wanted) return true;
        for (const auto& child : view.subviews()) {
            if (showsText(*child, wanted)) return true;
        }
        return false;
    }

    int frames = 0;
};
