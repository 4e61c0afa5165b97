#include "platform/media/CaptureDevices.h"

namespace media {

CaptureDevices& CaptureDevices::shared() {
    static CaptureDevices devices;
    return devices;
}

CaptureDevices::CaptureDevices() : cameras_(defaultCameras()) {}

std::vector<CaptureDeviceInfo> CaptureDevices::defaultCameras() {
    std::set<std::string> every{CapturePreset::vga640x480, CapturePreset::iFrame960x540, CapturePreset::hd1280x720,
                                CapturePreset::hd1920x1080};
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
    cameras_ = defaultCameras();
}

}  // namespace media
