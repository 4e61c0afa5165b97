#pragma once
// Facts about the phone the application runs on: its vendor identifier (made once and kept in
// the device folder, apart from the data folder, so two instances can be two phones), model,
// system version, region, languages, the bundle's identity and versions, and free memory.
// Facts come from Config ("system_version", the "device" object); tests set them directly.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sys {

class Device {
public:
    static Device& current();

    // Made on first ask and kept in "<device dir>/vendor-id" (Config "device_dir", default
    // "<data root>/device").
    std::string vendorIdentifier();
    std::string model();
    std::string machineName();
    std::string systemVersion();
    int systemMajorVersion();
    // Empty when none.
    std::string region();
    std::vector<std::string> preferredLanguages();
    std::string bundleIdentifier();
    std::string shortVersion();
    std::string buildVersion();
    // Bytes this process may still use: the cgroup v2 limit minus usage when limited, else
    // MemAvailable.
    uint64_t availableMemory();

    // Tests: each setter overrides the configured fact until resetForTesting().
    void setVendorIdentifier(const std::string& value);
    void setMachineName(const std::string& value);
    void setSystemVersion(const std::string& value);
    void setRegion(const std::string& value);
    void setPreferredLanguages(const std::vector<std::string>& value);
    void setBundleIdentifier(const std::string& value);
    void setShortVersion(const std::string& value);
    void setBuildVersion(const std::string& value);
    void setAvailableMemory(uint64_t bytes);
    // Forgets overrides and the cached vendor id (read again from the device dir).
    void resetForTesting();

    Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

private:
    std::string fact(const char* key, const std::optional<std::string>& override,
                     const std::string& fallback);

    std::mutex mutex_;
    std::optional<std::string> vendorIdentifier_;
    std::optional<std::string> model_;
    std::optional<std::string> machineName_;
    std::optional<std::string> systemVersion_;
    std::optional<std::string> region_;
    std::optional<std::vector<std::string>> preferredLanguages_;
    std::optional<std::string> bundleIdentifier_;
    std::optional<std::string> shortVersion_;
    std::optional<std::string> buildVersion_;
    std::optional<uint64_t> availableMemory_;
};

}  // namespace sys
