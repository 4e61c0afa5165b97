#include "standin/CameraMediaApi.h"

#include <filesystem>

#include "standin/ConnectCode.h"
#include "standin/RequestRecord.h"
#include "standin/Store.h"
#include "standin/UploadsFolder.h"

namespace standin {

namespace {

constexpr const char* kPlayNotice = "audioToPlay";
constexpr const char* kStopNotice = "stopRecording";

// Motion, sound and low battery; "5" (no video) is the service's own and never sent to it.
bool isAlertType(const std::string& message) { return message == "1" || message == "2" || message == "3"; }

// "<code>.jpg" in any letter case gives the code.
std::optional<std::string> codeOfSnapshotName(const std::string& name) {
    const std::filesystem::path path(name);
    if (lowerCaseAscii(path.extension().string()) != ".jpg") return std::nullopt;
    return ConnectCode::normalized(path.stem().string());
}

// A text member of a JSON body; nothing for a missing member or a body that is no object.
std::optional<std::string> textMember(const nlohmann::json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

CameraMediaApi::CameraMediaApi(std::shared_ptr<Store> store, std::shared_ptr<UploadsFolder> uploads)
    : store_(std::move(store)), uploads_(std::move(uploads)) {}

// What the push network (PushNetwork) makes of what these store:
//   send_push.php      -> the devices tagged "translationID" = code: an alert with the custom data
//                         {"translationID": code, "push_type": message} and the event's text;
//   set_audio.php      -> the device tagged "streamID" = code: silent, {"audioToPlay": selectedAudio};
//   upload_audio.php   -> the same, {"audioToPlay": the stored file's name};
//   set_stopRecording  -> the same, {"stopRecording": its value}.
void CameraMediaApi::addEndpoints(const std::shared_ptr<CameraMediaApi>& api, EndpointTable& table) {
    table[{"GET", "/api/send_push.php"}] = endpointOf(api, &CameraMediaApi::sendPush);
    table[{"POST", "/api/upload_video.php"}] = endpointOf(api, &CameraMediaApi::uploadVideo);
    table[{"POST", "/api/upload_screen.php"}] = endpointOf(api, &CameraMediaApi::uploadScreen);
    table[{"POST", "/api/upload_audio.php"}] = endpointOf(api, &CameraMediaApi::uploadAudio);
    table[{"POST", "/api/set_audio.php"}] = endpointOf(api, &CameraMediaApi::setAudio);
    table[{"POST", "/api/set_stopRecording.php"}] = endpointOf(api, &CameraMediaApi::setStopRecording);
}

Reply CameraMediaApi::sendPush(const RecordedRequest& request) {
    const auto code = codeField(request, "translationID");
    if (!code) return failure("bad code");
    const auto message = fieldOf(request, "message");
    if (!message || !isAlertType(*message)) return failure("bad message");
    store_->addEvent(*code, *message);
    return succeeded();
}

Reply CameraMediaApi::uploadVideo(const RecordedRequest& request) {
    const auto code = codeField(request, "code");
    if (!code) return failure("bad code");
    const auto* video = partNamed(request, "video");
    if (!video) return failure("missing video");
    const auto name = UploadsFolder::safeNameOf(video->filename);
    if (!name) return failure("bad file name");
    uploads_->put(*name, video->data);
    store_->addRecording(*code, *name);
    return succeeded();
}

// The snapshot carries no form field: its file name is the camera's code.
Reply CameraMediaApi::uploadScreen(const RecordedRequest& request) {
    const auto* snapshot = partNamed(request, "screenshot");
    if (!snapshot) return failure("missing screenshot");
    const auto name = UploadsFolder::safeNameOf(snapshot->filename);
    const auto code = name ? codeOfSnapshotName(*name) : std::nullopt;
    if (!code) return failure("bad file name");
    uploads_->put(*code + ".jpg", snapshot->data);
    return succeeded();
}

Reply CameraMediaApi::uploadAudio(const RecordedRequest& request) {
    const auto code = codeField(request, "codeValue");
    if (!code) return failure("bad code");
    const auto* voice = partNamed(request, "voice_record");
    if (!voice) return failure("missing voice_record");
    const auto name = UploadsFolder::safeNameOf(voice->filename);
    if (!name) return failure("bad file name");
    uploads_->put(*name, voice->data);
    store_->addCameraNotice(*code, kPlayNotice, *name);
    return succeeded();
}

// The camera plays a melody by this name from its own resources, or else from "/uploads/".
Reply CameraMediaApi::setAudio(const RecordedRequest& request) {
    const auto code = codeField(request, "codeValue");
    if (!code) return failure("bad code");
    const auto selected = fieldOf(request, "selectedAudio");
    if (!selected || !UploadsFolder::isServableName(*selected)) return failure("bad selectedAudio");
    store_->addCameraNotice(*code, kPlayNotice, *selected);
    return succeeded();
}

Reply CameraMediaApi::setStopRecording(const RecordedRequest& request) {
    const auto codeText = textMember(request.json, "codeValue");
    const auto code = codeText ? ConnectCode::normalized(*codeText) : std::nullopt;
    if (!code) return failure("bad code");
    const auto stop = textMember(request.json, kStopNotice);
    if (!stop || stop->empty()) return failure("bad stopRecording");
    store_->addCameraNotice(*code, kStopNotice, *stop);
    return succeeded();
}

}  // namespace standin
