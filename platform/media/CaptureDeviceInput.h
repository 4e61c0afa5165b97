#pragma once
// A device as an input of a capture session. Making one can fail (the camera is in use, the
// microphone is not permitted); the reason comes back as text.
#include <memory>
#include <string>

namespace media {

class CaptureDevice;

class CaptureDeviceInput {
public:
    // None (with a reason) when the device cannot be opened.
    static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device,
                                                      std::string* error = nullptr);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
    CaptureDeviceInput(const CaptureDeviceInput&) = delete;
    CaptureDeviceInput& operator=(const CaptureDeviceInput&) = delete;

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace media
