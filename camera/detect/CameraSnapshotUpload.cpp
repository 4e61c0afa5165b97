/*
 * Builds the snapshot upload address and sends one frame. The frame is copied to BGRA, encoded as
 * JPEG and posted as a multipart body through a JSON-reply client that is given no handlers.
 */
#include "camera/detect/CameraSnapshotUpload.h"

#include "core/DefaultsKeys.h"
#include "core/ServiceAddress.h"
#include "core/link/QZRtc.h"
#include "core/link/StreamEndpoints.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/Jpeg.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/VideoFrame.h"
#include "platform/net/HttpClient.h"
#include "platform/net/MultipartBuilder.h"
#include "platform/net/QueryBuilder.h"

namespace {

// Answers false when video publishing is unsupported, when no base is set, or when the base is
// empty.
bool canPublishWebrtcVideo() {
    auto base = qz_webrtc_base();
    return QZRtc::videoAvailable() && base && !base->empty();
}

}  // namespace

std::string CameraSnapshotUpload::address() {
    net::QueryBuilder query;
    query.add("app_role", "cam");
    if (canPublishWebrtcVideo()) query.add("app_webrtc", 1);
    return ServiceAddress::api("upload_screen.php", query);
}

void CameraSnapshotUpload::send(const media::PixelBuffer& frame) {
    base::Log::log("imageFromSampleBuffer: called");
    // One picture in 501: the camera's NV12 is converted here rather than on its way to the encoder.
    const auto bgra = media::copyBgraPixels(frame);
    // The stride is width x 4 (5120 bytes for a 1280-wide frame), so the copied pixels are read as
    // rows with no padding.
    auto jpeg = media::Jpeg::encodeBGRA(bgra.data(), frame.width(), frame.height(), size_t(frame.width()) * 4,
                                        kJpegQuality);
    auto code = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Json});
    // The part builder captures the JPEG and the code by value, so it holds its own copies and no
    // references to locals.
    client->postMultipart(
        address(), nlohmann::json::object(),
        [jpeg, code](net::MultipartBuilder& body) { body.appendPart(jpeg, "screenshot", code + ".jpg", "image/jpeg"); },
        nullptr, nullptr, nullptr);
}
