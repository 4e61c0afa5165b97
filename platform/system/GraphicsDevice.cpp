/*
 * The override wins when it is set. Otherwise a boolean "gpu_present" decides, and a missing or
 * non-boolean value counts as present.
 */
#include "platform/system/GraphicsDevice.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"

namespace sys {

namespace {

// -1: no override; 0 or 1: the overriding answer.
std::atomic<int> overrideValue{-1};

}  // namespace

bool GraphicsDevice::systemDefaultAvailable() {
    int value = overrideValue;
    if (value >= 0) return value == 1;
    auto configured = base::Config::shared().value("gpu_present");
    return configured.is_boolean() ? configured.get<bool>() : true;
}

}  // namespace sys
