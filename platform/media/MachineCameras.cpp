/*
 * Lists GStreamer's video sources and turns them into capture device entries. videoDevices runs a
 * device monitor and copies each device's display name, identity, facing location and readable
 * caps into a description. camerasFrom then renames duplicates through namedApart and drops
 * devices without a readable mode. It also derives each camera's presets and assigns back and
 * front positions. fillEmptyPlace finally gives the first camera any place that is still empty.
 */
#include "platform/media/MachineCameras.h"

#include <gst/gst.h>

#include <algorithm>
#include <initializer_list>
#include <map>

#include "platform/media/CaptureSession.h"

namespace media::MachineCameras {

namespace {

// Properties in which device providers report where a camera faces.
constexpr const char* kLocationProperties[] = {"api.libcamera.location", "camera.location", "device.location"};

// Properties that name the device node itself, which stays the same while it is plugged in.
constexpr const char* kPathProperties[] = {"api.v4l2.path", "device.path", "object.path"};

// Takes the first location property that is present. Any value other than "front" or "back" is
// reported as empty.
std::string locationOf(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    if (!properties) return {};
    std::string location;
    for (const char* property : kLocationProperties) {
        if (const char* value = gst_structure_get_string(properties, property)) {
            location = value;
            break;
        }
    }
    gst_structure_free(properties);
    return location == "front" || location == "back" ? location : std::string();
}

// A preset is kept when at least one mode's maximum width and height both reach the preset's size.
std::set<std::string> presetsFor(const std::vector<VideoMode>& modes) {
    const auto presets = {CapturePreset::vga640x480, CapturePreset::iFrame960x540, CapturePreset::hd1280x720,
                          CapturePreset::hd1920x1080};
    std::set<std::string> supported;
    for (const char* preset : presets) {
        const Size wanted = capturePresetSize(preset);
        const bool gives = std::any_of(modes.begin(), modes.end(), [&](const VideoMode& mode) {
            return mode.size.maxWidth >= int(wanted.width) && mode.size.maxHeight >= int(wanted.height);
        });
        if (gives) supported.insert(preset);
    }
    // A camera whose modes are all smaller still gets the VGA preset, so every camera listed has
    // at least one preset.
    if (supported.empty()) supported.insert(CapturePreset::vga640x480);
    return supported;
}

}  // namespace

// Falls back in order: the first path property present, then all properties as text, then the
// display name. The result is empty only when all three are missing or empty.
std::string identityOf(GstDevice* device) {
    GstStructure* properties = gst_device_get_properties(device);
    std::string identity;
    for (const char* property : kPathProperties) {
        if (const char* value = properties ? gst_structure_get_string(properties, property) : nullptr) {
            identity = value;
            break;
        }
    }
    if (identity.empty() && properties) {
        gchar* text = gst_structure_to_string(properties);
        identity = text;
        g_free(text);
    }
    if (properties) gst_structure_free(properties);
    if (identity.empty()) {
        gchar* name = gst_device_get_display_name(device);
        identity = name ? name : "";
        g_free(name);
    }
    return identity;
}

std::vector<VideoDeviceDescription> videoDevices() {
    // Calling gst_init again is allowed, so each listing can initialise GStreamer itself.
    gst_init(nullptr, nullptr);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    std::vector<VideoDeviceDescription> found;
    // If the monitor cannot start, the list stays empty, but the monitor is still released below.
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next) {
            auto* device = GST_DEVICE(item->data);
            VideoDeviceDescription description;
            gchar* name = gst_device_get_display_name(device);
            description.name = name ? name : "";
            g_free(name);
            description.identity = identityOf(device);
            description.location = locationOf(device);
            if (GstCaps* caps = gst_device_get_caps(device)) {
                // A device without caps keeps an empty mode list, and camerasFrom later leaves it
                // out.
                description.modes = VideoModes::readable(caps);
                gst_caps_unref(caps);
            }
            found.push_back(std::move(description));
        }
        // Frees the list and drops the reference it held on each device.
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

std::vector<VideoDeviceDescription> namedApart(std::vector<VideoDeviceDescription> devices) {
    std::map<std::string, int> seen;
    for (auto& device : devices) {
        // Counts each name as it appears. Three devices called Cam become Cam, Cam #2 and Cam #3,
        // in list order.
        const int twin = ++seen[device.name];
        if (twin > 1) device.name += " #" + std::to_string(twin);
    }
    return devices;
}

std::vector<CaptureDeviceInfo> camerasFrom(const std::vector<VideoDeviceDescription>& listed) {
    // Renaming happens before filtering, so a device without modes still uses up a number.
    const auto devices = namedApart(listed);
    std::vector<CaptureDeviceInfo> cameras;
    const auto taken = [&cameras](CaptureDevicePosition position) {
        return std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) { return camera.position == position; });
    };
    for (const auto& device : devices) {
        if (device.modes.empty()) continue;
        CaptureDeviceInfo camera;
        camera.deviceName = device.name;
        camera.deviceIdentity = device.identity;
        // The identity serves as both the identity and the unique id. Only the copies made by
        // fillEmptyPlace get a suffix.
        camera.uniqueId = device.identity;
        camera.supportedPresets = presetsFor(device.modes);
        if (device.location == "back") camera.position = CaptureDevicePosition::back;
        if (device.location == "front") camera.position = CaptureDevicePosition::front;
        cameras.push_back(std::move(camera));
    }
    // Those that say nothing take the places left, in order.
    for (auto& camera : cameras) {
        if (camera.position != CaptureDevicePosition::unspecified) continue;
        // taken is checked again for each camera. With three cameras that report nothing, the
        // first takes back, the second front and the third stays unspecified.
        if (!taken(CaptureDevicePosition::back)) {
            camera.position = CaptureDevicePosition::back;
        } else if (!taken(CaptureDevicePosition::front)) {
            camera.position = CaptureDevicePosition::front;
        }
    }
    fillEmptyPlace(cameras);
    return cameras;
}

// Copies the first camera into each empty place and suffixes its uniqueId. A single camera at back
// gains a front twin whose id ends in " (front)".
void fillEmptyPlace(std::vector<CaptureDeviceInfo>& cameras) {
    if (cameras.empty()) return;
    for (auto position : {CaptureDevicePosition::back, CaptureDevicePosition::front}) {
        const bool taken = std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) { return camera.position == position; });
        if (taken) continue;
        CaptureDeviceInfo twin = cameras.front();
        twin.position = position;
        twin.uniqueId += position == CaptureDevicePosition::front ? " (front)" : " (back)";
        cameras.push_back(std::move(twin));
    }
}

}  // namespace media::MachineCameras
