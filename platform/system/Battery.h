#pragma once
// The phone's battery as the application sees it: a charge level from 0 to 1 and a state
// (unplugged, charging, full), both unknown (-1 and unknown) while battery monitoring is off or
// the machine has no battery. While monitoring is on, a change of either posts its notice on the
// default notification centre (no object, no userInfo), the state's notice before the level's.
// On Linux the values come from the first power supply of type "Battery" under
// /sys/class/power_supply (below the configuration's "sys_root" when set), checked every
// kPollInterval seconds on the main run loop (three small files: cheap, and a change is heard
// about as soon as the phone's own notice would come); tests set the values instead and the
// notices follow at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace base {
class Timer;
}

namespace sys {

enum class BatteryState { unknown = 0, unplugged = 1, charging = 2, full = 3 };

struct BatteryReading {
    // 0 to 1, or -1 when unknown.
    float level = -1;
    BatteryState state = BatteryState::unknown;

    bool operator==(const BatteryReading&) const = default;
};

class Battery {
public:
    static constexpr const char* kStateDidChangeNotification = "DeviceBatteryStateDidChangeNotification";
    static constexpr const char* kLevelDidChangeNotification = "DeviceBatteryLevelDidChangeNotification";
    static constexpr double kPollInterval = 5.0;

    static Battery& current();

    // Main thread: the checks run on the main run loop.
    void setMonitoringEnabled(bool enabled);
    float level() const;
    BatteryState state() const;

    // Reads the power-supply tree below sysRoot ("/sys" on the phone's stand-in).
    static BatteryReading readPowerSupply(const std::string& sysRoot);

    // Tests: the values the battery reports from now on (posting the notices of what changed);
    // nullopt goes back to the power-supply tree.
    void setReadingForTesting(std::optional<BatteryReading> reading);
    // Monitoring off, no reading set, no check scheduled.
    void resetForTesting();

    Battery(const Battery&) = delete;
    Battery& operator=(const Battery&) = delete;

private:
    Battery() = default;
    BatteryReading reading() const;
    BatteryReading source() const;
    // Compares with the last values seen and posts the notices of what changed.
    void check();

    mutable std::mutex mutex_;
    bool monitoring_ = false;
    std::optional<BatteryReading> testReading_;
    BatteryReading lastSeen_;
    std::shared_ptr<base::Timer> poll_;
};

}  // namespace sys
