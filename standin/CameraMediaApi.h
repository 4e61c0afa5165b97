#pragma once
// What phones send the service about a camera besides commands: detection alerts
// ("send_push.php", kept as the camera's event history), detection recordings
// ("upload_video.php") and snapshots ("upload_screen.php", kept as the camera's cover
// "<code>.jpg"), both served under "/uploads/", and what a monitor asks the camera phone to do
// through the service's pushes: play a voice message ("upload_audio.php") or a melody
// ("set_audio.php"), or stop its recording ("set_stopRecording.php"); those are kept as notices for
// the camera. A multipart file name is reduced to its last path component, never used as a path.
#include <memory>
#include <string>

#include "standin/Endpoints.h"

namespace standin {

class Store;
class UploadsFolder;

class CameraMediaApi {
public:
    CameraMediaApi(std::shared_ptr<Store> store, std::shared_ptr<UploadsFolder> uploads);

    static void addEndpoints(const std::shared_ptr<CameraMediaApi>& api, EndpointTable& table);

private:
    Reply sendPush(const RecordedRequest& request);
    Reply uploadVideo(const RecordedRequest& request);
    Reply uploadScreen(const RecordedRequest& request);
    Reply uploadAudio(const RecordedRequest& request);
    Reply setAudio(const RecordedRequest& request);
    Reply setStopRecording(const RecordedRequest& request);

    std::shared_ptr<Store> store_;
    std::shared_ptr<UploadsFolder> uploads_;
};

}  // namespace standin
