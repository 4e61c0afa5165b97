#pragma once
// What a preview layer needs from the capture session: its own connection to the camera input,
// which the session replaces whenever the camera changes (so its orientation is set again after
// a camera exchange). The picture itself is not drawn on this machine.
#include <memory>
#include <mutex>

namespace media {

class CaptureConnection;
class CaptureSession;

class CaptureVideoPreview {
public:
    static std::shared_ptr<CaptureVideoPreview> create(const std::shared_ptr<CaptureSession>& session);

    std::shared_ptr<CaptureSession> session() const { return session_.lock(); }
    // None while the session has no camera input.
    std::shared_ptr<CaptureConnection> connection() const;
    void setConnection(std::shared_ptr<CaptureConnection> connection);

    explicit CaptureVideoPreview(std::weak_ptr<CaptureSession> session) : session_(std::move(session)) {}

private:
    std::weak_ptr<CaptureSession> session_;
    mutable std::mutex mutex_;
    std::shared_ptr<CaptureConnection> connection_;
};

}  // namespace media
