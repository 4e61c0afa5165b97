#pragma once
// One camera or microphone as the capture code drives it: where it faces, its torch, zoom,
// low-light boost, exposure bias and frame durations, and the configuration lock that guards
// every change (a change without the lock is refused, as the phone refuses it). A camera's
// pictures come from its video source: the machine's camera (DeviceVideoSource) for a device of
// the machine, else a synthetic picture, distinct for the front and the back camera; a video file
// or anything else a test gives it.
//
// Device objects are shared: asking for the cameras twice gives the same objects for as long as
// the camera list (CaptureDevices) does not change, so settings stick to a camera. Tests reset
// the objects and can make the lock, the device input or the session's acceptance fail.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/CaptureDevices.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace media {

class VideoSource;

enum class CaptureTorchMode { off, on, automatic };

// Why the device refused a change.
namespace CaptureDeviceErrorCode {
inline constexpr int notLocked = 1;
inline constexpr int invalidLevel = 2;
// The torch cannot give the level now (a hot phone limits it).
inline constexpr int torchLevelUnavailable = 3;
}  // namespace CaptureDeviceErrorCode

class CaptureDevice {
public:
    // The built-in wide-angle cameras of CaptureDevices' list, in its order.
    static std::vector<std::shared_ptr<CaptureDevice>> builtInWideAngleCameras();
    // The built-in microphone.
    static std::vector<std::shared_ptr<CaptureDevice>> builtInMicrophones();
    // Forgets every device object (and its settings); the next ask makes fresh ones.
    static void resetForTesting();

    CaptureDevice(CaptureDeviceInfo info, MediaType mediaType);
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    const CaptureDeviceInfo& info() const { return info_; }
    const std::string& uniqueId() const { return info_.uniqueId; }
    CaptureDevicePosition position() const { return info_.position; }
    MediaType mediaType() const { return mediaType_; }

    // False (with a reason) when the device cannot be locked now.
    bool lockForConfiguration(std::string* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    // The synthetic back camera has a torch; the front camera, a machine's camera and the
    // microphone have none.
    bool hasTorch() const;
    bool isTorchAvailable() const;
    CaptureTorchMode torchMode() const;
    float torchLevel() const;
    bool setTorchMode(CaptureTorchMode mode);
    // Level in (0, 1]; anything else is refused. A refusal tells its CaptureDeviceErrorCode.
    bool setTorchModeOnWithLevel(float level, int* errorCode = nullptr);

    double videoZoomFactor() const;
    // From 1 to the maximum (16).
    bool setVideoZoomFactor(double factor);

    bool isLowLightBoostSupported() const;
    bool automaticallyEnablesLowLightBoostWhenAvailable() const;
    bool setAutomaticallyEnablesLowLightBoostWhenAvailable(bool enabled);

    float exposureTargetBias() const;
    float maxExposureTargetBias() const;
    // Clamped into the device's range.
    bool setExposureTargetBias(float bias);

    // An invalid duration restores the default (1/30 s).
    Time activeVideoMinFrameDuration() const;
    Time activeVideoMaxFrameDuration() const;
    bool setActiveVideoMinFrameDuration(Time duration);
    bool setActiveVideoMaxFrameDuration(Time duration);
    // Pictures per second that the device delivers: 1 / the minimum frame duration.
    double frameRate() const;

    // The system pressure level (0 nominal to 4 shutdown) when the device reports one.
    std::optional<int> systemPressureLevel() const;

    std::shared_ptr<VideoSource> videoSource() const;
    void setVideoSource(std::shared_ptr<VideoSource> source);

    // Faults and limits for tests.
    void setLockFailsForTesting(bool fails);
    void setInputFailsForTesting(bool fails);
    bool inputFailsForTesting() const;
    void setRefusedBySessionsForTesting(bool refused);
    bool refusedBySessionsForTesting() const;
    void setMaxExposureTargetBiasForTesting(float bias);
    void setSystemPressureLevelForTesting(std::optional<int> level);
    // The highest torch level the device gives now; above it the torch is refused.
    void setMaxTorchLevelForTesting(float level);

    static constexpr double kDefaultFrameRate = 30;
    static constexpr double kMaxZoomFactor = 16;

private:
    // Logs and refuses a change made without the configuration lock; call with mutex_ held.
    bool mayChange(const char* property) const;

    const CaptureDeviceInfo info_;
    const MediaType mediaType_;
    mutable std::mutex mutex_;
    bool locked_ = false;
    CaptureTorchMode torchMode_ = CaptureTorchMode::off;
    float torchLevel_ = 0;
    float maxTorchLevel_ = 1;
    double zoomFactor_ = 1;
    bool lowLightBoost_ = false;
    float exposureTargetBias_ = 0;
    float maxExposureTargetBias_ = 8;
    Time minFrameDuration_;
    Time maxFrameDuration_;
    std::optional<int> pressureLevel_;
    std::shared_ptr<VideoSource> videoSource_;
    bool lockFails_ = false;
    bool inputFails_ = false;
    bool refusedBySessions_ = false;
};

}  // namespace media
