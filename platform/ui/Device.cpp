/*
 * Backs the one process-wide Device. Version and model are asked of the system device on each
 * call. The idiom comes from a test override, else the config, else the model name. Orientation
 * changes post a notification only while the begin/end counter is above zero.
 */
#include "Device.h"

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Values.h"
#include "platform/system/Device.h"

namespace ui {

Device& Device::current() {
    static Device device;
    return device;
}

std::string Device::systemVersion() const { return sys::Device::current().systemVersion(); }

std::string Device::model() const { return sys::Device::current().model(); }

UserInterfaceIdiom Device::userInterfaceIdiom() const {
    if (idiomOverride_) return *idiomOverride_;
    auto facts = base::Config::shared().value(base::ConfigKey::kDevice);
    if (const auto* idiom = base::values::find(facts, "idiom"); idiom && idiom->is_string()) {
        // Any string other than "pad" counts as phone; a missing or non-string key falls through
        // to the model check.
        return idiom->get<std::string>() == "pad" ? UserInterfaceIdiom::pad : UserInterfaceIdiom::phone;
    }
    // rfind at position 0 is a prefix test, so only a model name starting with "iPad" is a pad.
    return model().rfind("iPad", 0) == 0 ? UserInterfaceIdiom::pad : UserInterfaceIdiom::phone;
}

void Device::setOrientation(DeviceOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    if (isGeneratingDeviceOrientationNotifications()) {
        base::NotificationCenter::defaultCenter().post(kOrientationDidChange, this);
    }
}

void Device::endGeneratingDeviceOrientationNotifications() {
    // Never goes below zero, so an extra end call cannot cancel a later begin.
    if (orientationObservers_ > 0) --orientationObservers_;
}

void Device::resetForTesting() {
    orientation_ = DeviceOrientation::portrait;
    orientationObservers_ = 0;
    idiomOverride_.reset();
}

}  // namespace ui
