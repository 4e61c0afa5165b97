/*
 * Answers questions about the emulated phone from three sources, in order: a test override on this
 * object, then Config's "device" object, then a fallback read from the host (the kernel's machine
 * name, LANG, cgroup v2 or /proc/meminfo) or a fixed value. The vendor id works differently: it is
 * read from a file in the device folder, created there on first need, and then cached. One mutex
 * guards the overrides and the cached id. availableMemory() releases that mutex before reading
 * /proc and /sys.
 */
#include "Device.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cctype>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Values.h"

namespace sys {
namespace {

constexpr const char* kDefaultSystemVersion = "16.4";
constexpr const char* kVendorFile = "vendor-id";

std::string deviceDirectory() {
    // An empty configured value means no setting, so the folder falls back to "<data
    // root>/device".
    auto configured = base::Config::shared().string(base::ConfigKey::kDeviceDir);
    return configured.empty() ? base::Paths::dataRoot() + "/device" : configured;
}

// A missing or unreadable file gives "". looksLikeUuid rejects that, so the caller then creates an
// id.
std::string readFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

bool looksLikeUuid(const std::string& text) {
    // Only the 8-4-4-4-12 hexadecimal shape passes, with dashes at 8, 13, 18 and 23. Hex digits
    // may be either case. A trailing "\r" makes the size 37 and fails.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == '-')) return false;
        if (!dash && !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// Publishes a fresh id with link(): it succeeds only when no id exists yet, so two processes
// starting together on one device folder end with the same id.
std::string createVendorIdentifier(const std::string& folder) {
    auto path = folder + "/" + kVendorFile;
    auto fresh = base::crypto::uuidString();
    // Every failure path still returns the fresh id. The caller caches it for this process, but
    // nothing is stored, so the next process makes another.
    if (!base::Paths::ensureDirectory(folder)) {
        base::Log::log("Device: cannot create " + folder + "; vendor id not kept");
        return fresh;
    }
    std::string pattern = path + ".XXXXXX";
    // mkstemp rewrites the XXXXXX in place, so pattern afterwards holds the temporary file's real
    // name for link, rename and unlink.
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        base::Log::log("Device: cannot write in " + folder + "; vendor id not kept");
        return fresh;
    }
    auto line = fresh + "\n";
    // A short write counts as failure. fsync runs before link so the published name never points
    // at an empty file.
    bool written = write(fd, line.data(), line.size()) == ssize_t(line.size()) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(pattern.c_str());
        base::Log::log("Device: cannot write in " + folder + "; vendor id not kept");
        return fresh;
    }
    // If link fails for any reason other than EEXIST, the fresh id is returned without being
    // stored, after the temporary file is removed below.
    if (link(pattern.c_str(), path.c_str()) != 0 && errno == EEXIST) {
        auto existing = readFirstLine(path);
        if (looksLikeUuid(existing)) {
            fresh = existing;  // another process got there first
        } else if (std::rename(pattern.c_str(), path.c_str()) == 0) {
            return fresh;  // a damaged file is replaced
        }
    }
    // After a successful link, two names point at one file. Dropping the temporary name leaves
    // only vendor-id.
    unlink(pattern.c_str());
    return fresh;
}

std::vector<std::string> languagesFromEnvironment() {
    // "de_DE.UTF-8" -> "de-DE"
    const char* lang = std::getenv("LANG");
    std::string text = lang ? lang : "";
    // The text is cut at the first "." or "@", so "sr_RS@latin" becomes "sr_RS". When neither
    // character is present, find_first_of gives npos and the whole value is kept.
    text = text.substr(0, text.find_first_of(".@"));
    // An unset LANG, "C" and "POSIX" all fall back to {"en"}.
    if (text.empty() || text == "C" || text == "POSIX") return {"en"};
    std::replace(text.begin(), text.end(), '_', '-');
    return {text};
}

std::string machineFromKernel() {
    utsname names{};
    // Uses uname's machine field, such as "x86_64". The result is "unknown" when uname fails.
    return uname(&names) == 0 ? names.machine : "unknown";
}

std::optional<uint64_t> readNumber(const std::string& path) {
    std::ifstream file(path);
    uint64_t value = 0;
    // Gives nullopt for a missing file or a first token that is not a number, such as the "max" of
    // an unlimited cgroup.
    if (file >> value) return value;
    return std::nullopt;
}

// Room left under the tightest cgroup v2 memory limit on the way up from our cgroup.
std::optional<uint64_t> cgroupAvailable() {
    std::ifstream membership("/proc/self/cgroup");
    std::string line;
    std::string relative;
    while (std::getline(membership, line)) {
        // Only the unified-hierarchy line "0::<path>" is used, and the last such line wins.
        // Without one, the caller falls back to MemAvailable.
        if (line.rfind("0::", 0) == 0) relative = line.substr(3);
    }
    if (relative.empty()) return std::nullopt;
    std::optional<uint64_t> tightest;
    // The walk climbs one folder at a time up to the root. For example, "/app.slice/x.scope" reads
    // /sys/fs/cgroup/app.slice/x.scope, then /sys/fs/cgroup/app.slice, then /sys/fs/cgroup, and
    // stops there.
    for (std::string folder = "/sys/fs/cgroup" + (relative == "/" ? "" : relative);;) {
        auto limit = readNumber(folder + "/memory.max");  // "max" when unlimited: not a number
        auto used = readNumber(folder + "/memory.current");
        if (limit && used) {
            // Usage above the limit gives 0 rather than wrapping around.
            uint64_t room = *limit > *used ? *limit - *used : 0;
            // A level is skipped unless both numbers were read. If no level has both, the result
            // stays nullopt.
            tightest = tightest ? std::min(*tightest, room) : room;
        }
        if (folder == "/sys/fs/cgroup") break;
        folder = folder.substr(0, folder.rfind('/'));
    }
    return tightest;
}

uint64_t memAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        // The value is in kB, so 1024 kB gives 1048576 bytes. The result is 0 when the key never
        // appears.
        if (key == "MemAvailable:") return kilobytes * 1024;
    }
    return 0;
}

}  // namespace

Device& Device::current() {
    static auto* device = new Device();  // never destroyed: asked during exit by other threads
    return *device;
}

std::string Device::fact(const char* key, const std::optional<std::string>& override, const std::string& fallback) {
    // An override always wins. A key that is null or missing in Config's "device" object falls
    // back, and any other value goes through stringValue.
    if (override) return *override;
    auto facts = base::Config::shared().value(base::ConfigKey::kDevice);
    const auto* value = base::values::find(facts, key);
    if (base::values::isNullOrMissing(value)) return fallback;
    return base::values::stringValue(*value);
}

std::string Device::vendorIdentifier() {
    // The lock is held across the file reads and the creation, so concurrent callers in this
    // process create at most one id. Two processes are kept apart by link().
    std::lock_guard lock(mutex_);
    if (vendorIdentifier_) return *vendorIdentifier_;
    auto folder = deviceDirectory();
    auto stored = readFirstLine(folder + "/" + kVendorFile);
    vendorIdentifier_ = looksLikeUuid(stored) ? stored : createVendorIdentifier(folder);
    return *vendorIdentifier_;
}

std::string Device::model() {
    std::lock_guard lock(mutex_);
    return fact("model", model_, "iPhone");
}

std::string Device::machineName() {
    std::lock_guard lock(mutex_);
    // The fallback is computed before fact() runs, so uname is called on every ask, even when an
    // override exists.
    return fact("machine", machineName_, machineFromKernel());
}

std::string Device::systemVersion() {
    std::lock_guard lock(mutex_);
    if (systemVersion_) return *systemVersion_;
    // The version comes from its own Config key, not from the "device" object.
    return base::Config::shared().string(base::ConfigKey::kSystemVersion, kDefaultSystemVersion);
}

// systemVersion() takes the lock itself, so this method takes none; std::mutex is not recursive.
int Device::systemMajorVersion() { return static_cast<int>(base::values::integerValue(systemVersion())); }

std::string Device::region() {
    std::lock_guard lock(mutex_);
    return fact("region", region_, "");
}

std::vector<std::string> Device::preferredLanguages() {
    std::lock_guard lock(mutex_);
    if (preferredLanguages_) return *preferredLanguages_;
    auto facts = base::Config::shared().value(base::ConfigKey::kDevice);
    const auto* configured = base::values::find(facts, "preferred_languages");
    // A configured array is used even when it is empty. Non-string entries are skipped. Neither
    // this answer nor the LANG answer is cached.
    if (!configured || !configured->is_array()) return languagesFromEnvironment();
    std::vector<std::string> languages;
    for (const auto& language : *configured) {
        if (language.is_string()) languages.push_back(language.get<std::string>());
    }
    return languages;
}

std::string Device::bundleIdentifier() {
    std::lock_guard lock(mutex_);
    return fact("bundle_identifier", bundleIdentifier_, "com.zorvik.app");
}

std::string Device::shortVersion() {
    std::lock_guard lock(mutex_);
    return fact("short_version", shortVersion_, "1.0");
}

std::string Device::buildVersion() {
    std::lock_guard lock(mutex_);
    return fact("build_version", buildVersion_, "1");
}

uint64_t Device::availableMemory() {
    {
        // The lock covers only the override. The cgroup answer, even 0, is preferred over
        // MemAvailable whenever a limit was found.
        std::lock_guard lock(mutex_);
        if (availableMemory_) return *availableMemory_;
    }
    if (auto limited = cgroupAvailable()) return *limited;
    return memAvailable();
}

void Device::setVendorIdentifier(const std::string& value) {
    std::lock_guard lock(mutex_);
    vendorIdentifier_ = value;
}
void Device::setMachineName(const std::string& value) {
    std::lock_guard lock(mutex_);
    machineName_ = value;
}
void Device::setSystemVersion(const std::string& value) {
    std::lock_guard lock(mutex_);
    systemVersion_ = value;
}
void Device::setRegion(const std::string& value) {
    std::lock_guard lock(mutex_);
    region_ = value;
}
void Device::setPreferredLanguages(const std::vector<std::string>& value) {
    std::lock_guard lock(mutex_);
    preferredLanguages_ = value;
}
void Device::setBundleIdentifier(const std::string& value) {
    std::lock_guard lock(mutex_);
    bundleIdentifier_ = value;
}
void Device::setShortVersion(const std::string& value) {
    std::lock_guard lock(mutex_);
    shortVersion_ = value;
}
void Device::setBuildVersion(const std::string& value) {
    std::lock_guard lock(mutex_);
    buildVersion_ = value;
}
void Device::setAvailableMemory(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    availableMemory_ = bytes;
}

void Device::resetForTesting() {
    std::lock_guard lock(mutex_);
    // Clearing the cached id makes the next vendorIdentifier() read the file again.
    vendorIdentifier_.reset();
    model_.reset();
    machineName_.reset();
    systemVersion_.reset();
    region_.reset();
    preferredLanguages_.reset();
    bundleIdentifier_.reset();
    shortVersion_.reset();
    buildVersion_.reset();
    availableMemory_.reset();
}

}  // namespace sys
