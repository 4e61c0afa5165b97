#pragma once
// What the stand-in's operator (a test, the demo) asks of it beside the service's own scripts, on
// the same loopback listener; the phones never call these.
//   POST /operator/camera_transport  code, video_transport ("webrtc" or "rtmp"), webrtc_base
//       (optional; absent: the stand-in's own WHIP/WHEP peer) -> the camera's record carries the
//       transport and the base and is published, as the service does when it steers a camera.
//   POST /operator/webrtc_peer  running ("0" or "1") -> stops or starts the WHIP/WHEP peer, so a
//       test can take the media server away mid-stream and bring it back at the same address.
//   POST /operator/camera_offline  code, last_online_ago (whole seconds) -> the camera's record says
//       it is offline since then and is published, as the service does when a camera goes away.
// Each answers {"code":"0"}, or {"code":"1","message":...} for a field that is wrong.
#include <functional>
#include <memory>
#include <string>

#include "standin/Endpoints.h"

namespace standin {

class CameraRecordApi;

// The WHIP/WHEP peer as the operator sees it.
struct PeerControl {
    std::function<std::string()> webrtcBase;     // empty when there is no peer
    std::function<bool(bool running)> setRunning;  // false when it could not start
};

class OperatorApi {
public:
    OperatorApi(std::shared_ptr<CameraRecordApi> cameras, PeerControl peer);

    static void addEndpoints(const std::shared_ptr<OperatorApi>& api, EndpointTable& table);

private:
    Reply cameraTransport(const RecordedRequest& request);
    Reply webrtcPeer(const RecordedRequest& request);
    Reply cameraOffline(const RecordedRequest& request);

    std::shared_ptr<CameraRecordApi> cameras_;
    PeerControl peer_;
};

}  // namespace standin
