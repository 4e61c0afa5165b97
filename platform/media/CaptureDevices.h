#pragma once
// The phone's cameras as far as the application asks about them before capturing: which built-in
// wide-angle cameras exist, where they face, and which capture presets each accepts. The machine
// has no camera, so the list is a setting: by default a back and a front camera that accept every
// preset; tests replace it.
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace media {

// Capture preset names.
namespace CapturePreset {
inline constexpr const char* vga640x480 = "Preset640x480";
inline constexpr const char* iFrame960x540 = "PresetiFrame960x540";
inline constexpr const char* hd1280x720 = "Preset1280x720";
inline constexpr const char* hd1920x1080 = "Preset1920x1080";
}  // namespace CapturePreset

enum class CaptureDevicePosition { unspecified, back, front };

struct CaptureDeviceInfo {
    std::string uniqueId;
    CaptureDevicePosition position = CaptureDevicePosition::unspecified;
    std::set<std::string> supportedPresets;

    bool supportsPreset(const std::string& preset) const { return supportedPresets.count(preset) > 0; }
};

class CaptureDevices {
public:
    static CaptureDevices& shared();

    std::vector<CaptureDeviceInfo> builtInWideAngleCameras() const;

    void setCamerasForTesting(std::vector<CaptureDeviceInfo> cameras);
    void resetForTesting();

    CaptureDevices();
    CaptureDevices(const CaptureDevices&) = delete;
    CaptureDevices& operator=(const CaptureDevices&) = delete;

private:
    static std::vector<CaptureDeviceInfo> defaultCameras();

    mutable std::mutex mutex_;
    std::vector<CaptureDeviceInfo> cameras_;
};

}  // namespace media
