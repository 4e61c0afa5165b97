/*
 * Creates previews and guards each preview's connection with its own mutex. A preview made with a
 * null session is never attached, so no session registers it and its connection stays null.
 */
#include "platform/media/CaptureVideoPreview.h"

#include "platform/media/CaptureSession.h"

namespace media {

std::shared_ptr<CaptureVideoPreview> CaptureVideoPreview::create(const std::shared_ptr<CaptureSession>& session) {
    auto preview = std::make_shared<CaptureVideoPreview>(session);
    if (session) session->attachPreview(preview);
    return preview;
}

std::shared_ptr<CaptureConnection> CaptureVideoPreview::connection() const {
    std::lock_guard lock(mutex_);
    return connection_;
}

void CaptureVideoPreview::setConnection(std::shared_ptr<CaptureConnection> connection) {
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

}  // namespace media
