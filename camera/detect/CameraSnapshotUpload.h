#pragma once
// The camera's cover picture for its monitors: one frame as a JPEG (quality 0.5), posted as the
// single file part "screenshot" ("<code>.jpg", "image/jpeg") to
// upload_screen.php?app_role=cam, with "&app_webrtc=1" when this phone can publish WebRTC video
// and a WebRTC base is known. The JPEG is encoded at once, on the caller's thread (the camera
// queue), straight from the frame's memory: the frame's buffer comes from a pool and later frames
// reuse it, so nothing may read it after the call. The reply and a failure are ignored.
#include <memory>
#include <string>

namespace media {
class PixelBuffer;
}

class CameraSnapshotUpload {
public:
    static std::string address();
    static void send(const media::PixelBuffer& frame);

    static constexpr double kJpegQuality = 0.5;
};
