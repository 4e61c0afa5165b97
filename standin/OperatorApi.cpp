#include "standin/OperatorApi.h"

#include <algorithm>

#include "standin/CameraRecordApi.h"
#include "standin/RequestRecord.h"

namespace standin {

namespace {

bool isHttpAddress(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

}  // namespace

OperatorApi::OperatorApi(std::shared_ptr<CameraRecordApi> cameras, PeerControl peer)
    : cameras_(std::move(cameras)), peer_(std::move(peer)) {}

void OperatorApi::addEndpoints(const std::shared_ptr<OperatorApi>& api, EndpointTable& table) {
    table[{"POST", "/operator/camera_transport"}] = endpointOf(api, &OperatorApi::cameraTransport);
    table[{"POST", "/operator/webrtc_peer"}] = endpointOf(api, &OperatorApi::webrtcPeer);
    table[{"POST", "/operator/camera_offline"}] = endpointOf(api, &OperatorApi::cameraOffline);
}

// The base goes into the record even for "rtmp": the phones keep it for the next switch. An empty
// base given on purpose clears it (the phones then derive one from the RTMP base).
Reply OperatorApi::cameraTransport(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto transport = fieldOf(request, "video_transport");
    // An absent field compares unequal to both texts, so a missing video_transport fails here too.
    if (transport != "webrtc" && transport != "rtmp") return failure("bad video_transport");
    auto base = fieldOf(request, "webrtc_base");
    if (!base) {
        // An absent field falls back to the peer's own base. With no callback, or a callback that
        // returns an empty base, there is nothing to point the camera at.
        base = peer_.webrtcBase ? peer_.webrtcBase() : "";
        if (base->empty()) return failure("no WebRTC peer");
    } else if (!base->empty() && !isHttpAddress(*base)) {
        return failure("bad webrtc_base");
    }
    cameras_->updateRecord(*code, {{"video_transport", *transport}, {"webrtc_base", *base}});
    return done();
}

Reply OperatorApi::webrtcPeer(const RecordedRequest& request) {
    const auto running = fieldOf(request, "running");
    if (running != "0" && running != "1") return failure("bad running");
    if (!peer_.setRunning || !peer_.setRunning(running == "1")) return failure("the WebRTC peer did not start");
    return done();
}

Reply OperatorApi::cameraOffline(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto ago = fieldOf(request, "last_online_ago");
    // At most nine digits keeps the value below one billion: "3600" passes, while "-5", "1.5" and
    // "1234567890" fail.
    const bool wholeSeconds = ago && !ago->empty() && ago->size() <= 9 &&
                              std::all_of(ago->begin(), ago->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!wholeSeconds) return failure("bad last_online_ago");
    cameras_->updateRecord(*code, {{"online", "0"}, {"last_online_ago", *ago}});
    return done();
}

}  // namespace standin
