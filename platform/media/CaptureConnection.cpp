/*
 * Holds the ports and media type, fixed at construction, with orientation, mirroring and
 * stabilisation settings under one mutex. The enabled flag is atomic and kept outside that mutex.
 */
#include "platform/media/CaptureConnection.h"

namespace media {

CaptureConnection::CaptureConnection(std::vector<CaptureInputPort> inputPorts, MediaType mediaType)
    : inputPorts_(std::move(inputPorts)), mediaType_(mediaType) {}

// Null when there are no ports or no port has an input.
std::shared_ptr<CaptureDeviceInput> CaptureConnection::firstDeviceInput() const {
    for (const auto& port : inputPorts_) {
        if (port.input) return port.input;
    }
    return nullptr;
}

int64_t CaptureConnection::videoOrientation() const {
    std::lock_guard lock(mutex_);
    return orientation_;
}

void CaptureConnection::setVideoOrientation(int64_t orientation) {
    // Values outside 1 to 4 (say 0 or 5) are ignored and the orientation is unchanged. The check
    // reads only the argument, so it runs before the lock.
    if (orientation < kCaptureVideoOrientationPortrait || orientation > kCaptureVideoOrientationLandscapeLeft) return;
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
}

bool CaptureConnection::isLandscape() const {
    // The lock is held only while the value is read, not during the comparison.
    auto orientation = videoOrientation();
    return orientation == kCaptureVideoOrientationLandscapeRight || orientation == kCaptureVideoOrientationLandscapeLeft;
}

bool CaptureConnection::isVideoMirrored() const {
    std::lock_guard lock(mutex_);
    return mirrored_;
}

void CaptureConnection::setVideoMirrored(bool mirrored) {
    std::lock_guard lock(mutex_);
    // Both fields change under one lock, so no reader sees the new mirrored state with automatic
    // adjustment still on.
    mirrored_ = mirrored;
    adjustsMirroring_ = false;
}

bool CaptureConnection::automaticallyAdjustsVideoMirroring() const {
    std::lock_guard lock(mutex_);
    return adjustsMirroring_;
}

int64_t CaptureConnection::preferredVideoStabilizationMode() const {
    std::lock_guard lock(mutex_);
    return stabilizationMode_;
}

void CaptureConnection::setPreferredVideoStabilizationMode(int64_t mode) {
    std::lock_guard lock(mutex_);
    // Any mode is stored unchecked.
    stabilizationMode_ = mode;
}

}  // namespace media
