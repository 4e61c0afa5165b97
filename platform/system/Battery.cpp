/*
 * Reads the battery from the Linux power-supply tree, or from a test reading when one is set, and
 * reports unknown values while monitoring is off. Switching monitoring on records the current
 * reading and schedules a repeating timer. Each of its checks compares a new reading with the last
 * one seen and posts the state notice, then the level notice, for whatever changed. Every shared
 * field is guarded by mutex_, but file reads and notices happen outside the lock.
 */
#include "Battery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"

namespace sys {
namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// The kernel's words for a battery's status; plugged in but held below full counts as charging,
// as the phone reports any plugged-in battery that is not full.
BatteryState stateFromStatus(const std::string& status) {
    if (status == "Discharging") return BatteryState::unplugged;
    if (status == "Charging" || status == "Not charging") return BatteryState::charging;
    if (status == "Full") return BatteryState::full;
    return BatteryState::unknown;
}

}  // namespace

Battery& Battery::current() {
    static auto* battery = new Battery();  // never destroyed: a poll may run during exit
    return *battery;
}

BatteryReading Battery::readPowerSupply(const std::string& sysRoot) {
    std::error_code error;
    std::vector<std::filesystem::path> supplies;
    // Given an error code, the iterator does not throw: a missing folder leaves the list empty and
    // the reading unknown.
    for (const auto& entry : std::filesystem::directory_iterator(sysRoot + "/class/power_supply", error)) {
        supplies.push_back(entry.path());
    }
    // Sorting makes "first" mean first by path name rather than in directory order, so BAT0 is
    // taken before BAT1.
    std::sort(supplies.begin(), supplies.end());
    for (const auto& supply : supplies) {
        if (firstLine(supply / "type") != "Battery") continue;
        BatteryReading reading;
        auto capacity = firstLine(supply / "capacity");
        if (!capacity.empty()) {
            // atoi gives 0 for text it cannot read, and the clamp caps values: "57" gives 0.57,
            // and "105" gives 1.0.
            int percent = std::clamp(std::atoi(capacity.c_str()), 0, 100);
            reading.level = static_cast<float>(percent) / 100.0f;
        }
        reading.state = stateFromStatus(firstLine(supply / "status"));
        return reading;
    }
    // No supply of type Battery: the default reading, with level -1 and state unknown.
    return {};
}

void Battery::setMonitoringEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        // Setting the value it already has returns early, so the timer is neither cancelled nor
        // scheduled again.
        if (monitoring_ == enabled) return;
        monitoring_ = enabled;
        base::Timer::cancel(poll_);
    }
    // The last values seen start from what is there now, so switching on posts nothing.
    auto now = reading();
    std::lock_guard lock(mutex_);
    lastSeen_ = now;
    if (enabled) {
        // The repeating timer reaches the battery through current(), the object that is never
        // destroyed.
        poll_ = base::Timer::scheduled(kPollInterval, true, [](base::Timer&) { current().check(); });
    }
}

float Battery::level() const { return reading().level; }

BatteryState Battery::state() const { return reading().state; }

BatteryReading Battery::reading() const {
    {
        std::lock_guard lock(mutex_);
        // While monitoring is off, every reading is the unknown default, whatever the power supply
        // or the test reading says.
        if (!monitoring_) return {};
    }
    return source();
}

BatteryReading Battery::source() const {
    {
        std::lock_guard lock(mutex_);
        if (testReading_) return *testReading_;
    }
    return readPowerSupply(base::Config::shared().string(base::ConfigKey::kSysRoot, "/sys"));
}

void Battery::setReadingForTesting(std::optional<BatteryReading> reading) {
    {
        std::lock_guard lock(mutex_);
        testReading_ = reading;
    }
    // Checks at once, so the notices follow the new test values without waiting for the next poll;
    // nothing is posted while monitoring is off.
    check();
}

void Battery::check() {
    auto now = reading();
    BatteryReading before;
    {
        std::lock_guard lock(mutex_);
        // Monitoring may have been switched off between the read and this lock; then nothing is
        // recorded or posted.
        if (!monitoring_) return;
        before = lastSeen_;
        lastSeen_ = now;
    }
    auto& center = base::NotificationCenter::defaultCenter();
    if (now.state != before.state) center.post(kStateDidChangeNotification);
    // The levels are compared as exact floats: a move from 0.57 to 0.58 posts the notice, and an
    // unchanged capacity posts nothing.
    if (now.level != before.level) center.post(kLevelDidChangeNotification);
}

void Battery::resetForTesting() {
    std::lock_guard lock(mutex_);
    monitoring_ = false;
    testReading_.reset();
    lastSeen_ = {};
    base::Timer::cancel(poll_);
}

}  // namespace sys
