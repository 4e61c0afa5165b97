// The device sources install themselves as what media opens, while the program loads.
#include "platform/media/devices/DeviceSoundInput.h"
#include "platform/media/devices/DeviceSoundOutput.h"
#include "platform/media/devices/DeviceVideoSource.h"
#include "platform/media/MachineDevices.h"

namespace media {

namespace {

// Runs during the program's static initialization, before main; the bool exists only so that the
// lambda runs.
[[maybe_unused]] const bool machineDevicesInstalled = [] {
    // Hands MachineDevices three factories: a video source for each camera, a sound output for a
    // named sink with its format and its queue limit in seconds, and a sound input for a named
    // source.
    MachineDevices::install({
        [](const CaptureDeviceInfo& camera) -> std::shared_ptr<VideoSource> {
            return std::make_shared<DeviceVideoSource>(camera);
        },
        [](const std::string& sink, PcmFormat format, double mostQueuedSeconds) -> std::unique_ptr<SoundSink> {
            return std::make_unique<DeviceSoundOutput>(sink, format, mostQueuedSeconds);
        },
        [](const std::string& source) -> std::shared_ptr<SoundSource> {
            return std::make_shared<DeviceSoundInput>(source);
        },
    });
    return true;
}();

}  // namespace

}  // namespace media
