/*
 * Tests sys::Battery. It checks that a power_supply folder tree is read into a BatteryReading, and
 * that the shared Battery hides values while monitoring is off and posts a notice only for what
 * changed. The fixture observes both notification names on the default center and records each
 * name in notices_. writeSupply builds supply folders under root_, and TearDown removes the
 * observer and then the tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/system/Battery.h"
#include "tests/support/ManualClockTest.h"

using sys::Battery;
using sys::BatteryReading;
using sys::BatteryState;

namespace {

class BatteryTest : public ManualClockTest {
protected:
    void SetUp() override {
        for (const char* name : {Battery::kStateDidChangeNotification, Battery::kLevelDidChangeNotification}) {
            // The fixture itself is the observer key, so the single removeObserver(this) in
            // TearDown detaches both.
            base::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, nullptr,
                [this](const base::Notification& note) { notices_.push_back(note.name); });
        }
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        std::filesystem::remove_all(root_);
        ManualClockTest::TearDown();
    }

    void writeSupply(const std::string& name, const std::string& type, const std::string& capacity,
                     const std::string& status) {
        // The layout is root/class/power_supply/<name>/ with the files type, capacity and status,
        // each value followed by a newline.
        auto folder = std::filesystem::path(root_) / "class/power_supply" / name;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "type") << type << "\n";
        // An empty capacity or status means that file is not written, as for the mains supply
        // below.
        if (!capacity.empty()) std::ofstream(folder / "capacity") << capacity << "\n";
        if (!status.empty()) std::ofstream(folder / "status") << status << "\n";
    }

    std::string root_ = base::Paths::temporary() + "/battery-sys";
    std::vector<std::string> notices_;
};

TEST_F(BatteryTest, PowerSupplyTreeGivesTheFirstBatteryLevelAndState) {
    struct Case {
        const char* status;
        BatteryState state;
    };
    // "Not charging" maps to charging, and "Unknown" maps to unknown.
    for (const Case& c : {Case{"Discharging", BatteryState::unplugged}, Case{"Charging", BatteryState::charging},
                          Case{"Not charging", BatteryState::charging}, Case{"Full", BatteryState::full},
                          Case{"Unknown", BatteryState::unknown}}) {
        // The tree is rebuilt for each case so that the previous case's status file is gone.
        std::filesystem::remove_all(root_);
        // The mains supply comes first. The reading still comes from the supply whose type is
        // Battery.
        writeSupply("AC", "Mains", "", "");
        writeSupply("BAT0", "Battery", "57", c.status);
        auto reading = Battery::readPowerSupply(root_);
        // A capacity of 57 gives a level of 0.57.
        EXPECT_FLOAT_EQ(reading.level, 0.57f) << c.status;
        EXPECT_EQ(reading.state, c.state) << c.status;
    }
}

TEST_F(BatteryTest, MachineWithoutBatteryIsUnknown) {
    writeSupply("AC", "Mains", "", "");
    // Both a tree without a battery and a root that does not exist give the default reading.
    EXPECT_EQ(Battery::readPowerSupply(root_), BatteryReading{});
    EXPECT_EQ(Battery::readPowerSupply(root_ + "/missing"), BatteryReading{});
}

TEST_F(BatteryTest, ValuesAreUnknownUntilMonitoringIsOn) {
    // The reading is stored while monitoring is off, so it reads as a level of -1 and an unknown
    // state, and no notice is posted.
    Battery::current().setReadingForTesting(BatteryReading{0.24f, BatteryState::unplugged});
    EXPECT_EQ(Battery::current().level(), -1.0f);
    EXPECT_EQ(Battery::current().state(), BatteryState::unknown);
    EXPECT_TRUE(notices_.empty());

    // Turning monitoring on exposes the stored reading without posting anything.
    Battery::current().setMonitoringEnabled(true);
    EXPECT_FLOAT_EQ(Battery::current().level(), 0.24f);
    EXPECT_EQ(Battery::current().state(), BatteryState::unplugged);
    EXPECT_TRUE(notices_.empty()) << "switching monitoring on is not a change";
}

TEST_F(BatteryTest, ChangesPostOnlyTheNoticesOfWhatChanged) {
    Battery::current().setReadingForTesting(BatteryReading{0.5f, BatteryState::unplugged});
    Battery::current().setMonitoringEnabled(true);

    // Only the level changed, 0.5 to 0.49, so only the level notice is posted. The next reading
    // changes only the state.
    Battery::current().setReadingForTesting(BatteryReading{0.49f, BatteryState::unplugged});
    EXPECT_EQ(notices_, std::vector<std::string>{Battery::kLevelDidChangeNotification});

    notices_.clear();
    Battery::current().setReadingForTesting(BatteryReading{0.49f, BatteryState::charging});
    EXPECT_EQ(notices_, std::vector<std::string>{Battery::kStateDidChangeNotification});

    notices_.clear();
    // Repeating the same reading posts nothing, and once monitoring is off a reading that changes
    // both values posts nothing either.
    Battery::current().setReadingForTesting(BatteryReading{0.49f, BatteryState::charging});
    Battery::current().setMonitoringEnabled(false);
    Battery::current().setReadingForTesting(BatteryReading{0.9f, BatteryState::full});
    EXPECT_TRUE(notices_.empty());
}

}  // namespace
