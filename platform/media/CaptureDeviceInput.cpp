/*
 * Builds a capture input for a device, refusing a null device or one marked to fail for testing.
 */
#include "platform/media/CaptureDeviceInput.h"

#include "platform/media/CaptureDevice.h"

namespace media {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device,
                                                               std::string* error) {
    if (!device || device->inputFailsForTesting()) {
        // The reason names the device's unique id when there is a device, and is a fixed text when
        // it is null.
        if (error) *error = device ? "Cannot use " + device->uniqueId() : "No device";
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(std::move(device));
}

}  // namespace media
