#pragma once
// The machine's cameras: the video sources GStreamer's device monitor finds (V4L2, libcamera,
// PipeWire), each known by what stays the same while it is plugged in (its device path, else all
// its properties), with a display name for people ("NAME #2" for the second of one name), its
// reported position and the modes it offers that the capture can read (VideoModes); and the
// capture devices made of them. A camera keeps a front or back position it reports; the others
// take the first free of back, then front, in the monitor's order (a third is left unused). A
// place still empty is taken by the first camera too: the capture starts on the front camera and
// switches to the back one, so a machine with one webcam films with it in both places (one at a
// time: the capture lets the device go before it takes it again). A camera accepts the presets
// whose picture it can give or scale down to, and the smallest one, scaled up, when it gives
// nothing that large; one that offers no readable mode is left out.
#include <string>
#include <vector>

#include "platform/media/CaptureDevices.h"
#include "platform/media/VideoModes.h"

typedef struct _GstDevice GstDevice;

namespace media {

struct VideoDeviceDescription {
    std::string name;
    // What finds the device again: its path, or its properties as text.
    std::string identity;
    // "front", "back" or empty, as the device reports it.
    std::string location;
    std::vector<VideoMode> modes;
};

namespace MachineCameras {

// What the device monitor finds now (class "Video/Source"); empty on a machine without a camera.
std::vector<VideoDeviceDescription> videoDevices();
std::string identityOf(GstDevice* device);
// The devices with the second and later of one name called "NAME #2", "NAME #3", ...
std::vector<VideoDeviceDescription> namedApart(std::vector<VideoDeviceDescription> devices);
// The cameras of the devices named apart.
std::vector<CaptureDeviceInfo> camerasFrom(const std::vector<VideoDeviceDescription>& devices);
// Gives the first camera the back or front place too when no camera has it.
void fillEmptyPlace(std::vector<CaptureDeviceInfo>& cameras);

}  // namespace MachineCameras

}  // namespace media
