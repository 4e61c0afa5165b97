#include "platform/media/MachineDevices.h"

namespace media {

namespace {

// Reached through a function so that an installation from another file's static initialisation
// finds it built.
MachineDevices& installedDevices() {
    static MachineDevices devices;
    return devices;
}

}  // namespace

const MachineDevices& MachineDevices::installed() { return installedDevices(); }

void MachineDevices::install(MachineDevices devices) { installedDevices() = std::move(devices); }

}  // namespace media
