#pragma once
// The phone's cameras as far as the application asks about them before capturing: which built-in
// wide-angle cameras exist, where they face, and which capture presets each accepts. The list is
// chosen once from the configuration (base::ConfigKey::kCamera): the machine's own cameras
// (MachineCameras), a GStreamer source standing in for one, or the synthetic back and front
// cameras that accept every preset, which are also what a machine without a camera gets; the
// choice is said once in the log. Tests replace the list.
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
    // Where the pictures come from: a machine camera, found by its identity (MachineCameras) and
    // named for people, or a GStreamer source description standing in for one; neither for a
    // synthetic camera.
    std::string deviceName;
    std::string deviceIdentity;
    std::string sourcePipeline;

    bool supportsPreset(const std::string& preset) const { return supportedPresets.count(preset) > 0; }
    bool isSynthetic() const { return deviceName.empty() && sourcePipeline.empty(); }
    bool operator==(const CaptureDeviceInfo&) const = default;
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
    static std::vector<CaptureDeviceInfo> configuredCameras();

    mutable std::mutex mutex_;
    std::vector<CaptureDeviceInfo> cameras_;
};

}  // namespace media
