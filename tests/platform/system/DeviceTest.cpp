/*
 * Tests sys::Device. It checks a vendor identifier kept in a device folder chosen by
 * configuration, a damaged identifier file being replaced, and device facts read from Config with
 * setter overrides that resetForTesting drops. It also checks the defaults without configuration
 * and that available memory is measured. The fixture makes a unique folder for each test, points
 * kDeviceDir at its "phone-a" subfolder, resets the shared device, and deletes the folder
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/system/Device.h"
#include "tests/support/ManualClockTest.h"

using base::Config;
using nlohmann::json;
using sys::Device;

namespace {

// Each test gets its own device folder and device facts.
class DeviceTest : public RealClockTest {
protected:
    void SetUp() override {
        std::string pattern = base::Paths::temporary() + "/device-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so afterwards the pattern holds the created path.
        // A null result means the folder could not be made, and the assert stops the setup.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        Config::shared().set(base::ConfigKey::kDeviceDir, folder_ + "/phone-a");
        // The shared device is reset so that facts set by an earlier test do not carry over.
        Device::current().resetForTesting();
    }
    void TearDown() override {
        // The base class tears down first, and then the folder is deleted.
        RealClockTest::TearDown();
        std::filesystem::remove_all(folder_);
    }
    std::string dir(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

}  // namespace

TEST_F(DeviceTest, VendorIdentifierIsKeptPerDeviceFolder) {
    Device first;
    auto id = first.vendorIdentifier();
    // The identifier is 36 characters long and is the same on a second call.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(first.vendorIdentifier(), id);

    Device restarted;  // a new process on the same phone
    // A new Device on the same folder reads the stored file instead of making a new identifier,
    // and that file holds the identifier as its first line.
    EXPECT_EQ(restarted.vendorIdentifier(), id);
    std::ifstream stored(dir("phone-a/vendor-id"));
    std::string line;
    std::getline(stored, line);
    EXPECT_EQ(line, id);

    Config::shared().set(base::ConfigKey::kDeviceDir, dir("phone-b"));
    Device otherPhone;
    // Pointing kDeviceDir at another folder gives a different identifier.
    EXPECT_NE(otherPhone.vendorIdentifier(), id);
}

TEST_F(DeviceTest, DamagedVendorFileIsReplaced) {
    std::filesystem::create_directories(dir("phone-a"));
    // The file's contents are not a valid identifier, so Device makes a new one and writes it,
    // which lets the restarted Device read the same value.
    std::ofstream(dir("phone-a/vendor-id")) << "garbage";
    Device device;
    auto id = device.vendorIdentifier();
    EXPECT_EQ(id.size(), 36u);
    // Kept for the next start.
    Device restarted;
    EXPECT_EQ(restarted.vendorIdentifier(), id);
}

TEST_F(DeviceTest, FactsComeFromConfigurationAndTestsOverrideThem) {
    Config::shared().set(base::ConfigKey::kDevice, json{{"model", "iPad"},
                                                        {"machine", "iPad13,4"},
                                                        {"region", "FR"},
                                                        {"preferred_languages", {"fr-FR", "en"}},
                                                        {"bundle_identifier", "com.example.zv"},
                                                        {"short_version", "4.1"},
                                                        {"build_version", 410}});
    Config::shared().set(base::ConfigKey::kSystemVersion, "17.2.1");
    auto& device = Device::current();

    EXPECT_EQ(device.model(), "iPad");
    EXPECT_EQ(device.machineName(), "iPad13,4");
    EXPECT_EQ(device.region(), "FR");
    EXPECT_EQ(device.preferredLanguages(), (std::vector<std::string>{"fr-FR", "en"}));
    EXPECT_EQ(device.bundleIdentifier(), "com.example.zv");
    EXPECT_EQ(device.shortVersion(), "4.1");
    // The build version is configured as the number 410 and read back as the string "410".
    EXPECT_EQ(device.buildVersion(), "410");
    EXPECT_EQ(device.systemVersion(), "17.2.1");
    // The major version is the number before the first dot, so "17.2.1" gives 17.
    EXPECT_EQ(device.systemMajorVersion(), 17);

    device.setSystemVersion("15.0");
    // The setters override configuration on this instance. Setting an empty region stores the
    // empty string and does not fall back to the configured "FR".
    device.setRegion("");
    device.setPreferredLanguages({"de-DE"});
    device.setAvailableMemory(1234);
    EXPECT_EQ(device.systemMajorVersion(), 15);
    EXPECT_EQ(device.region(), "");
    EXPECT_EQ(device.preferredLanguages(), (std::vector<std::string>{"de-DE"}));
    EXPECT_EQ(device.availableMemory(), 1234u);

    // resetForTesting drops every override and reads the configuration again.
    device.resetForTesting();
    EXPECT_EQ(device.systemVersion(), "17.2.1");
    EXPECT_EQ(device.region(), "FR");
}

TEST_F(DeviceTest, DefaultsWithoutConfiguration) {
    Config::shared().remove(base::ConfigKey::kDevice);
    Config::shared().remove(base::ConfigKey::kSystemVersion);
    auto& device = Device::current();
    // With no configuration, the system version falls back to "16.4" and the region is empty.
    EXPECT_EQ(device.systemVersion(), "16.4");
    EXPECT_EQ(device.systemMajorVersion(), 16);
    EXPECT_EQ(device.region(), "");
    EXPECT_FALSE(device.preferredLanguages().empty());
    EXPECT_FALSE(device.model().empty());
    EXPECT_FALSE(device.bundleIdentifier().empty());
}

TEST_F(DeviceTest, AvailableMemoryIsMeasured) {
    auto bytes = Device::current().availableMemory();
    // This reads the real machine's value, so only a positive number is required.
    EXPECT_GT(bytes, 0u);
}
