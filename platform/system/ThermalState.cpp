/*
 * Keeps one process-wide thermal level behind a shared mutex: an override, once set, wins over the
 * Config value "thermal_state". That Config value is clamped to 0–3. set() compares against the
 * level in effect before storing and posts the change notice only when they differ.
 */
#include "platform/system/ThermalState.h"

#include <algorithm>

#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"

namespace sys {

std::mutex& ThermalState::mutex() {
    static std::mutex shared;
    return shared;
}

std::optional<ThermalLevel>& ThermalState::override() {
    static std::optional<ThermalLevel> level;
    return level;
}

ThermalLevel ThermalState::current() {
    {
        std::lock_guard lock(mutex());
        if (override()) return *override();
    }
    int configured = base::Config::shared().integer("thermal_state", 0);
    // Out-of-range settings are clamped rather than rejected: 7 reads as critical (3) and -1 as
    // nominal (0).
    return static_cast<ThermalLevel>(std::clamp(configured, 0, 3));
}

void ThermalState::set(ThermalLevel level) {
    bool changed = current() != level;
    {
        std::lock_guard lock(mutex());
        override() = level;
    }
    if (changed) base::NotificationCenter::defaultCenter().post(kDidChangeNotification);
}

void ThermalState::resetForTesting() {
    std::lock_guard lock(mutex());
    override().reset();
}

}  // namespace sys
