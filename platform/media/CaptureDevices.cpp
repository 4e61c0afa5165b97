/*
 * Holds the process-wide camera list, chosen from the camera setting when the shared instance is
 * first built and read or replaced under a mutex afterward. "synthetic" gives the default back and
 * front pair. A "pipeline:" prefix makes the rest of the setting a GStreamer source on a copy of
 * the default back camera. Any other value looks at the machine's video devices, keeping only
 * those whose name or identity equals the setting unless it is "auto". A filter that keeps no
 * device, or devices that yield no camera, fall back to the defaults, and each path logs its
 * choice.
 */
#include "platform/media/CaptureDevices.h"

#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/media/MachineCameras.h"

namespace media {

CaptureDevices& CaptureDevices::shared() {
    // A function-local static is built on the first call and its initialization is thread-safe, so
    // the configuration is read once per process.
    static CaptureDevices devices;
    return devices;
}

CaptureDevices::CaptureDevices() : cameras_(configuredCameras()) {}

namespace {

constexpr const char* kPipelinePrefix = "pipeline:";

// unspecified leaves the switch and gets "unused", as would any value outside the enum.
std::string positionName(CaptureDevicePosition position) {
    switch (position) {
    case CaptureDevicePosition::back:
        return "back";
    case CaptureDevicePosition::front:
        return "front";
    case CaptureDevicePosition::unspecified:
        break;
    }
    return "unused";
}

}  // namespace

std::vector<CaptureDeviceInfo> CaptureDevices::configuredCameras() {
    const std::string setting = base::Config::shared().string(base::ConfigKey::kCamera, "auto");
    if (setting == "synthetic") {
        base::Log::log("Camera: synthetic pictures (as configured)");
        return defaultCameras();
    }
    if (setting.starts_with(kPipelinePrefix)) {
        // front() is the back-wide default, so the pipeline camera keeps the back position and
        // every preset; only its id and source change.
        CaptureDeviceInfo camera = defaultCameras().front();
        camera.uniqueId = "pipeline";
        // Everything after the prefix is the source description: "pipeline:abc" leaves "abc".
        camera.sourcePipeline = setting.substr(std::string_view(kPipelinePrefix).size());
        base::Log::log("Camera: the GStreamer source \"" + camera.sourcePipeline + "\" as the back and front camera");
        std::vector<CaptureDeviceInfo> cameras{camera};
        MachineCameras::fillEmptyPlace(cameras);
        return cameras;
    }
    auto devices = MachineCameras::namedApart(MachineCameras::videoDevices());
    if (setting != "auto") {
        // A device stays when its name or its identity matches the setting exactly; an empty
        // result falls back below.
        std::erase_if(devices, [&](const VideoDeviceDescription& device) {
            return device.name != setting && device.identity != setting;
        });
        if (devices.empty()) {
            base::Log::log("Camera: no camera named \"" + setting + "\"; synthetic pictures");
            return defaultCameras();
        }
    }
    auto cameras = MachineCameras::camerasFrom(devices);
    if (cameras.empty()) {
        base::Log::log("Camera: no camera found; synthetic pictures");
        return defaultCameras();
    }
    std::string said = "Camera:";
    // Example log line: Camera: "A" (back) "B" (front).
    for (const auto& camera : cameras) said += " \"" + camera.deviceName + "\" (" + positionName(camera.position) + ")";
    base::Log::log(said);
    return cameras;
}

std::vector<CaptureDeviceInfo> CaptureDevices::defaultCameras() {
    std::set<std::string> every{CapturePreset::vga640x480, CapturePreset::iFrame960x540, CapturePreset::hd1280x720,
                                CapturePreset::hd1920x1080};
    // Neither default has a device name or pipeline, so isSynthetic() holds for both.
    return {CaptureDeviceInfo{"back-wide", CaptureDevicePosition::back, every},
            CaptureDeviceInfo{"front-wide", CaptureDevicePosition::front, every}};
}

std::vector<CaptureDeviceInfo> CaptureDevices::builtInWideAngleCameras() const {
    std::lock_guard lock(mutex_);
    return cameras_;
}

void CaptureDevices::setCamerasForTesting(std::vector<CaptureDeviceInfo> cameras) {
    std::lock_guard lock(mutex_);
    cameras_ = std::move(cameras);
}

void CaptureDevices::resetForTesting() {
    std::lock_guard lock(mutex_);
    // Resets to the synthetic defaults, not to the configured list the constructor chose.
    cameras_ = defaultCameras();
}

}  // namespace media
