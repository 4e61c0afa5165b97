#include "platform/media/MachineCameras.h"

#include <gst/gst.h>

#include <algorithm>
#include <initializer_list>

#include "platform/media/CaptureSession.h"

namespace media::MachineCameras {

namespace {

// Properties in which device providers report where a camera faces.
constexpr const char* kLocationProperties[] = {"api.libcamera.location", "camera.location", "device.location"};

void addSizes(const GstStructure* structure, std::vector<VideoSizeRange>& sizes) {
    const auto range = [structure](const char* field, int& low, int& high) {
        const GValue* value = gst_structure_get_value(structure, field);
        if (!value) return false;
        if (G_VALUE_HOLDS_INT(value)) {
            low = high = g_value_get_int(value);
            return true;
        }
        if (GST_VALUE_HOLDS_INT_RANGE(value)) {
            low = gst_value_get_int_range_min(value);
            high = gst_value_get_int_range_max(value);
            return true;
        }
        return false;
    };
    VideoSizeRange size;
    if (range("width", size.minWidth, size.maxWidth) && range("height", size.minHeight, size.maxHeight)) {
        sizes.push_back(size);
    }
}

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

std::set<std::string> presetsFor(const std::vector<VideoSizeRange>& sizes) {
    const auto presets = {CapturePreset::vga640x480, CapturePreset::iFrame960x540, CapturePreset::hd1280x720,
                          CapturePreset::hd1920x1080};
    std::set<std::string> supported;
    for (const char* preset : presets) {
        const Size wanted = capturePresetSize(preset);
        const bool gives = std::any_of(sizes.begin(), sizes.end(), [&](const VideoSizeRange& size) {
            return size.maxWidth >= int(wanted.width) && size.maxHeight >= int(wanted.height);
        });
        if (gives) supported.insert(preset);
    }
    if (supported.empty()) supported.insert(CapturePreset::vga640x480);
    return supported;
}

}  // namespace

std::vector<VideoDeviceDescription> videoDevices() {
    gst_init(nullptr, nullptr);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    std::vector<VideoDeviceDescription> found;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next) {
            auto* device = GST_DEVICE(item->data);
            VideoDeviceDescription description;
            gchar* name = gst_device_get_display_name(device);
            description.name = name ? name : "";
            g_free(name);
            description.location = locationOf(device);
            if (GstCaps* caps = gst_device_get_caps(device)) {
                for (guint index = 0; index < gst_caps_get_size(caps); ++index) {
                    addSizes(gst_caps_get_structure(caps, index), description.sizes);
                }
                gst_caps_unref(caps);
            }
            found.push_back(std::move(description));
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

std::vector<CaptureDeviceInfo> camerasFrom(const std::vector<VideoDeviceDescription>& devices) {
    std::vector<CaptureDeviceInfo> cameras;
    const auto taken = [&cameras](CaptureDevicePosition position) {
        return std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) { return camera.position == position; });
    };
    for (const auto& device : devices) {
        CaptureDeviceInfo camera;
        camera.deviceName = device.name;
        camera.uniqueId = device.name;
        for (int twin = 2; std::any_of(cameras.begin(), cameras.end(), [&](const auto& other) { return other.uniqueId == camera.uniqueId; }); ++twin) {
            camera.uniqueId = device.name + " #" + std::to_string(twin);
        }
        camera.supportedPresets = presetsFor(device.sizes);
        if (device.location == "back") camera.position = CaptureDevicePosition::back;
        if (device.location == "front") camera.position = CaptureDevicePosition::front;
        cameras.push_back(std::move(camera));
    }
    // Those that say nothing take the places left, in order.
    for (auto& camera : cameras) {
        if (camera.position != CaptureDevicePosition::unspecified) continue;
        if (!taken(CaptureDevicePosition::back)) {
            camera.position = CaptureDevicePosition::back;
        } else if (!taken(CaptureDevicePosition::front)) {
            camera.position = CaptureDevicePosition::front;
        }
    }
    fillEmptyPlace(cameras);
    return cameras;
}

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
