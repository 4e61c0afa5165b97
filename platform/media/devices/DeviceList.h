#pragma once
// What the machine offers for the device options, as the people who pass them read it: the
// cameras by the names --camera-device takes (MachineCameras: "NAME #2" for the second of one
// name; the device path works too), and the PulseAudio sources and sinks by the names
// --sound-input, --sound-output and --sound-receiver take, each with what it is.
#include <string>
#include <vector>

namespace media {

struct ListedDevice {
    std::string name;
    std::string description;
};

namespace DeviceList {

std::vector<ListedDevice> cameras();
std::vector<ListedDevice> microphones();
std::vector<ListedDevice> loudspeakers();
// The three lists as `zorvik --list-devices` prints them.
std::string report();

}  // namespace DeviceList

}  // namespace media
