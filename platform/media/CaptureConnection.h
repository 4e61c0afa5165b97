#pragma once
// The link between a session's input and one of its outputs (or its preview): which input ports
// feed it, and how pictures are turned, mirrored and stabilised on the way. A session makes a
// new connection whenever the input behind an output changes, so pictures captured before a
// camera exchange still carry the connection (and the camera) they were taken with. Settings
// are read on the pacing thread and written on the main thread, hence the lock. A disabled
// connection carries nothing: the session takes no sample for it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/SampleBuffer.h"

namespace media {

class CaptureDeviceInput;

// Orientation values of a connection.
enum CaptureVideoOrientation : int64_t {
    kCaptureVideoOrientationPortrait = 1,
    kCaptureVideoOrientationPortraitUpsideDown = 2,
    kCaptureVideoOrientationLandscapeRight = 3,
    kCaptureVideoOrientationLandscapeLeft = 4,
};

struct CaptureInputPort {
    std::shared_ptr<CaptureDeviceInput> input;
    MediaType mediaType = MediaType::video;
};

class CaptureConnection {
public:
    // Video connections start in landscape right (the sensor's own orientation), not mirrored,
    // with automatic mirroring adjustment on.
    CaptureConnection(std::vector<CaptureInputPort> inputPorts, MediaType mediaType);
    CaptureConnection(const CaptureConnection&) = delete;
    CaptureConnection& operator=(const CaptureConnection&) = delete;

    const std::vector<CaptureInputPort>& inputPorts() const { return inputPorts_; }
    MediaType mediaType() const { return mediaType_; }
    // The input of the first port that has one.
    std::shared_ptr<CaptureDeviceInput> firstDeviceInput() const;

    // Enabled when made.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    bool isVideoOrientationSupported() const { return mediaType_ == MediaType::video; }
    int64_t videoOrientation() const;
    void setVideoOrientation(int64_t orientation);
    // Pictures of a landscape orientation are wider than high.
    bool isLandscape() const;

    bool isVideoMirroringSupported() const { return mediaType_ == MediaType::video; }
    bool isVideoMirrored() const;
    // Setting the mirrored state by hand turns the automatic adjustment off.
    void setVideoMirrored(bool mirrored);
    bool automaticallyAdjustsVideoMirroring() const;

    bool isVideoStabilizationSupported() const { return mediaType_ == MediaType::video; }
    // Kept only: the stand-in cameras do not stabilise, so 0 (off) is what they deliver anyway.
    int64_t preferredVideoStabilizationMode() const;
    void setPreferredVideoStabilizationMode(int64_t mode);

private:
    const std::vector<CaptureInputPort> inputPorts_;
    const MediaType mediaType_;
    std::atomic<bool> enabled_{true};
    mutable std::mutex mutex_;
    int64_t orientation_ = kCaptureVideoOrientationLandscapeRight;
    bool mirrored_ = false;
    bool adjustsMirroring_ = true;
    int64_t stabilizationMode_ = 0;
};

}  // namespace media
