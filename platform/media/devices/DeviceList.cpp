/*
 * Builds the device lists that --list-devices prints. Cameras come from MachineCameras, with their
 * readable modes turned into text. Microphones and loudspeakers come from a GStreamer device
 * monitor filtered by device class, keeping only devices that expose a PulseAudio internal name.
 * report() joins the three lists into titled sections, one indented line per device with a tab
 * between name and description.
 */
#include "platform/media/devices/DeviceList.h"

#include <gst/gst.h>

#include "platform/media/MachineCameras.h"

namespace media::DeviceList {

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Joins modes with commas, each as its format and largest size, adding the smallest when the mode
// is a range: a single YUY2 640x480 and a jpeg range from 160x120 to 1920x1080 give "YUY2 640x480,
// jpeg 1920x1080 (from 160x120)". No modes give an empty string, which cameras() replaces with its
// own wording.
std::string modesText(const std::vector<VideoMode>& modes) {
    std::string text;
    for (const auto& mode : modes) {
        const auto& size = mode.size;
        text += (text.empty() ? "" : ", ") + mode.format + " " + sizeText(size.maxWidth, size.maxHeight);
        if (size.minWidth != size.maxWidth || size.minHeight != size.maxHeight) {
            text += " (from " + sizeText(size.minWidth, size.minHeight) + ")";
        }
    }
    return text;
}

// PulseAudio's devices of one class, by the names its clients take.
std::vector<ListedDevice> soundDevices(const char* deviceClass) {
    // GStreamer is set up before the monitor is made; a failed start leaves the list empty, and
    // the monitor is released either way.
    gst_init(nullptr, nullptr);
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, deviceClass, nullptr);
    std::vector<ListedDevice> found;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* item = devices; item; item = item->next) {
            auto* device = GST_DEVICE(item->data);
            // The PulseAudio provider's own name of the source or sink; other providers have none.
            if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) continue;
            gchar* name = nullptr;
            g_object_get(device, "internal-name", &name, nullptr);
            gchar* description = gst_device_get_display_name(device);
            // A device whose name property comes back unset is skipped; a missing display name
            // becomes an empty description.
            if (name) found.push_back({name, description ? description : ""});
            g_free(name);
            g_free(description);
        }
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return found;
}

std::string section(const std::string& title, const std::vector<ListedDevice>& devices) {
    std::string text = title + "\n";
    for (const auto& device : devices) text += "  " + device.name + "\t" + device.description + "\n";
    if (devices.empty()) text += "  (none)\n";
    return text;
}

}  // namespace

std::vector<ListedDevice> cameras() {
    std::vector<ListedDevice> listed;
    for (const auto& device : MachineCameras::namedApart(MachineCameras::videoDevices())) {
        const auto modes = modesText(device.modes);
        listed.push_back({device.name, device.identity + ": " + (modes.empty() ? "no picture format it can read" : modes)});
    }
    return listed;
}

std::vector<ListedDevice> microphones() { return soundDevices("Audio/Source"); }

std::vector<ListedDevice> loudspeakers() { return soundDevices("Audio/Sink"); }

std::string report() {
    return section("Cameras (--camera-device NAME):", cameras()) +
           section("Microphones (--sound-input NAME):", microphones()) +
           section("Loudspeakers (--sound-output NAME, --sound-receiver NAME):", loudspeakers());
}

}  // namespace media::DeviceList
