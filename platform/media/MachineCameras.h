#pragma once
// The machine's cameras: the video sources GStreamer's device monitor finds (V4L2, libcamera,
// PipeWire), described by name, reported position and the picture sizes they give, and the
// capture devices made of them. A camera keeps a front or back position it reports; the others
// take the first free of back, then front, in the monitor's order (a third is left unused). A
// place still empty is taken by the first camera too: the capture starts on the front camera and
// switches to the back one, so a machine with one webcam films with it in both places (one at a
// time: the capture lets the device go before it takes it again). A camera accepts the presets
// whose picture it can give or scale down to, and the smallest one, scaled up, when it gives
// nothing that large.
#include <string>
#include <vector>

#include "platform/media/CaptureDevices.h"

namespace media {

// Picture sizes a source gives: a single size, or a range where min and max differ.
struct VideoSizeRange {
    int minWidth = 0;
    int maxWidth = 0;
    int minHeight = 0;
    int maxHeight = 0;
};

struct VideoDeviceDescription {
    std::string name;
    // "front", "back" or empty, as the device reports it.
    std::string location;
    std::vector<VideoSizeRange> sizes;
};

namespace MachineCameras {

// What the device monitor finds now (class "Video/Source"); empty on a machine without a camera.
std::vector<VideoDeviceDescription> videoDevices();
std::vector<CaptureDeviceInfo> camerasFrom(const std::vector<VideoDeviceDescription>& devices);
// Gives the first camera the back or front place too when no camera has it.
void fillEmptyPlace(std::vector<CaptureDeviceInfo>& cameras);

}  // namespace MachineCameras

}  // namespace media
