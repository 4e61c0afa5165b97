#pragma once
// The phone as the screens see it: its system version (from sys::Device), whether it is a phone
// or a tablet (Config "device" object, key "idiom": "phone" or "pad"; else from the model name),
// and its physical orientation. Setting the orientation posts kOrientationDidChange (object:
// the device) while orientation notifications are being generated.
#include <optional>
#include <string>

namespace ui {

enum class DeviceOrientation {
    unknown = 0, portrait = 1, portraitUpsideDown = 2, landscapeLeft = 3, landscapeRight = 4, faceUp = 5, faceDown = 6
};

enum class UserInterfaceIdiom { phone, pad };

class Device {
public:
    static constexpr const char* kOrientationDidChange = "ui.DeviceOrientationDidChange";

    static Device& current();

    std::string systemVersion() const;
    std::string model() const;
    UserInterfaceIdiom userInterfaceIdiom() const;

    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation);
    // Counted, as on the phone: notifications flow while begin calls outnumber end calls.
    void beginGeneratingDeviceOrientationNotifications() { ++orientationObservers_; }
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return orientationObservers_ > 0; }

    void setIdiomForTesting(std::optional<UserInterfaceIdiom> idiom) { idiomOverride_ = idiom; }
    void resetForTesting();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

private:
    Device() = default;
    DeviceOrientation orientation_ = DeviceOrientation::portrait;
    int orientationObservers_ = 0;
    std::optional<UserInterfaceIdiom> idiomOverride_;
};

}  // namespace ui
