// Two webcams of one name, as GStreamer's device monitor lists them from a device provider of the
// test's own (each device a plain-coloured live source): the cameras made of them are "NAME" and
// "NAME #2", each known by its own device path, and each, opened by that identity, films its own
// device's picture, never its twin's.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MachineCameras.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/devices/DeviceVideoSource.h"
#include "tests/support/ManualClockTest.h"

namespace {

// The display name both devices share; the test keeps only the listed devices with exactly this
// name, so other cameras on the machine do not count.
constexpr const char* kTwinName = "Twin Test Camera";
// Seconds that filmedColour keeps asking one source for a picture before it gives up.
constexpr double kPictureWait = 20;

struct TwinDevice {
    const char* path;
    guint argb;  // the colour the device films
};
// Each device path is paired with the colour it films; the test tells the cameras apart by path
// alone, since they share a name.
constexpr TwinDevice kTwins[] = {{"/dev/video-twin-red", 0xffff0000}, {"/dev/video-twin-green", 0xff00ff00}};

// ---- the device provider (GObject types of the test's own) ----

struct TwinCameraDevice {
    GstDevice parent;
    guint argb;
};
struct TwinCameraDeviceClass {
    GstDeviceClass parentClass;
};
// The macro declares the init functions defined below and gives twin_camera_device_get_type, which
// probeTwins uses to build each device.
G_DEFINE_TYPE(TwinCameraDevice, twin_camera_device, GST_TYPE_DEVICE)

GstElement* createTwinElement(GstDevice* device, const gchar* name) {
    // Each device builds its own live solid-colour source, so two devices opened at once film two
    // different pictures.
    GstElement* source = gst_element_factory_make("videotestsrc", name);
    if (!source) return nullptr;
    // The pattern is an enum property, so it is set by its name through gst_util_set_object_arg
    // rather than as an integer.
    gst_util_set_object_arg(G_OBJECT(source), "pattern", "solid-color");
    // The cast holds because this function is installed only on TwinCameraDevice's class, whose
    // first member is the GstDevice.
    g_object_set(source, "is-live", TRUE, "foreground-color", reinterpret_cast<TwinCameraDevice*>(device)->argb, nullptr);
    return source;
}

void twin_camera_device_init(TwinCameraDevice*) {}
void twin_camera_device_class_init(TwinCameraDeviceClass* type) { GST_DEVICE_CLASS(type)->create_element = createTwinElement; }

struct TwinCameraProvider {
    GstDeviceProvider parent;
};
struct TwinCameraProviderClass {
    GstDeviceProviderClass parentClass;
};
G_DEFINE_TYPE(TwinCameraProvider, twin_camera_provider, GST_TYPE_DEVICE_PROVIDER)

GList* probeTwins(GstDeviceProvider*) {
    GList* devices = nullptr;
    for (const auto& twin : kTwins) {
        // Fresh caps and properties are made for each twin and released after g_object_new, once
        // the device has been built with them.
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,width=640,height=480,framerate=30/1");
        GstStructure* properties = gst_structure_new("twin-camera", "device.path", G_TYPE_STRING, twin.path, nullptr);
        // The properties carry device.path, the only value that differs between the two devices
        // besides their colour.
        auto* device = static_cast<TwinCameraDevice*>(g_object_new(twin_camera_device_get_type(), "display-name", kTwinName,
                                                                   "device-class", "Video/Source", "caps", caps,
                                                                   "properties", properties, nullptr));
        device->argb = twin.argb;
        gst_caps_unref(caps);
        gst_structure_free(properties);
        // Sinking the floating reference leaves the list holding one full reference to each
        // device.
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

void twin_camera_provider_init(TwinCameraProvider*) {}
void twin_camera_provider_class_init(TwinCameraProviderClass* type) {
    auto* provider = GST_DEVICE_PROVIDER_CLASS(type);
    provider->probe = probeTwins;
    gst_device_provider_class_set_static_metadata(provider, "Twin test cameras", "Video/Source",
                                                  "Two webcams of one name", "Zorvik tests");
}

gboolean registerTwinProvider(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "twincameraprovider", GST_RANK_PRIMARY, twin_camera_provider_get_type());
}

void installTwinCameras() {
    // The static initialiser runs gst_init and the plugin registration once per process, so later
    // calls reuse the first result.
    static const bool installed = [] {
        gst_init(nullptr, nullptr);
        return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "twincameras", "Two webcams of one name",
                                          registerTwinProvider, "1.0", "LGPL", "zorvik-tests", "zorvik-tests",
                                          "https://zorvik.localhost/");
    }();
    ASSERT_TRUE(installed);
}

// ---- what a camera films ----

struct Colour {
    // Each channel starts at -1, outside the 0 to 255 byte range a drawn picture gives.
    int red = -1, green = -1, blue = -1;
};

// The colour at the middle of the first picture the source gives; none when it fails or gives
// none in time.
std::optional<Colour> filmedColour(media::DeviceVideoSource& source, std::string* failure) {
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 480);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPictureWait);
    while (std::chrono::steady_clock::now() < deadline) {
        // Outcomes other than failed or drawn mean no picture yet, so the loop sleeps 10 ms and
        // asks again until the deadline.
        const auto taken = source.takePicture(*picture, {});
        if (taken.outcome == media::TakenPicture::Outcome::failed) {
            *failure = taken.failure;
            return std::nullopt;
        }
        if (taken.outcome == media::TakenPicture::Outcome::drawn) {
            // Row 240 and column 320 are the middle of the 640x480 buffer, at 4 bytes per BGRA
            // pixel.
            const auto* pixel = static_cast<const uint8_t*>(picture->baseAddress()) + 240 * picture->bytesPerRow() + 320 * 4;
            // BGRA stores blue first, so red is byte 2 and blue byte 0.
            return Colour{pixel[2], pixel[1], pixel[0]};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *failure = "no picture in time";
    return std::nullopt;
}

class TwinCamerasTest : public RealClockTest {};

TEST_F(TwinCamerasTest, TwoWebcamsOfOneNameEachFilmTheirOwnPictureWhenOpenedByTheirIdentity) {
    installTwinCameras();
    std::vector<media::VideoDeviceDescription> twins;
    for (auto& device : media::MachineCameras::videoDevices()) {
        if (device.name == kTwinName) twins.push_back(std::move(device));
    }
    ASSERT_EQ(twins.size(), 2u) << "the device monitor lists both";
    // The two twins yield at least two cameras, and the first two are checked below.
    const auto cameras = media::MachineCameras::camerasFrom(twins);
    ASSERT_GE(cameras.size(), 2u);
    // The monitor's order names the second of the two "#2".
    std::set<std::string> names{cameras[0].deviceName, cameras[1].deviceName};
    EXPECT_EQ(names, (std::set<std::string>{"Twin Test Camera", "Twin Test Camera #2"}));

    for (size_t i = 0; i < 2; ++i) {
        const auto& camera = cameras[i];
        SCOPED_TRACE(camera.deviceName + " at " + camera.deviceIdentity);
        // The identity, not the name, decides which channel must be bright, since either name may
        // belong to either path.
        const bool red = camera.deviceIdentity == "/dev/video-twin-red";
        ASSERT_TRUE(red || camera.deviceIdentity == "/dev/video-twin-green");
        // Each source is opened and released within one loop pass, so only one twin is filmed at a
        // time.
        media::DeviceVideoSource source(camera);
        std::string failure;
        const auto colour = filmedColour(source, &failure);
        ASSERT_TRUE(colour) << failure;
        const int own = red ? colour->red : colour->green;
        const int twin = red ? colour->green : colour->red;
        // The device's own channel must read above 200, and its twin's channel below 60, or the
        // picture came from the wrong device.
        EXPECT_GT(own, 200) << colour->red << "," << colour->green << "," << colour->blue;
        EXPECT_LT(twin, 60) << colour->red << "," << colour->green << "," << colour->blue;
    }
    // Two cameras with the same identity would open the same device twice.
    EXPECT_NE(cameras[0].deviceIdentity, cameras[1].deviceIdentity);
}

}  // namespace
