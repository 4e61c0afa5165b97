// The bytes of the settings file as a launch finds them: the store either reads them as its
// settings or moves them aside untouched and starts empty; what it writes next it reads back.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/FuzzTargets.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"

namespace {

// Reads the whole file in binary, so the set-aside copy is compared byte for byte with the input.
std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace

void fuzzSettingsFile(const uint8_t* data, size_t size) {
    prepareFuzzProcess();
    namespace fs = std::filesystem;
    const fs::path folder = base::Paths::temporary() + "/fuzz-settings";
    // Clearing the folder drops set-aside files from earlier inputs, so the count below sees only
    // this run's.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "zorvik.defaults.json";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the store opens them.
    std::ofstream(path, std::ios::binary) << bytes;

    bool unreadable = false;
    {
        base::UserDefaults defaults(path.string());
        unreadable = defaults.foundUnreadableFile();
        // A value to write gives synchronize something to store, whether the file was read or set
        // aside.
        defaults.setString("Y1NVFEPC", "oneCodePerDevice");
        if (!defaults.synchronize()) fuzzCheckFailed("the settings could not be written");
    }
    if (unreadable) {
        size_t setAside = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // Only the prefix is fixed; whatever follows it in the name, the file counts as set
            // aside.
            if (!entry.path().filename().string().starts_with("zorvik.defaults.json.unreadable-")) continue;
            ++setAside;
            if (bytesOf(entry.path()) != bytes) fuzzCheckFailed("the unreadable file was not kept as it was");
        }
        if (setAside != 1) fuzzCheckFailed("the unreadable file was not set aside once");
    }
    // The first store is gone by now, so this one reads only what synchronize wrote.
    base::UserDefaults reopened(path.string());
    if (reopened.foundUnreadableFile() || reopened.stringForKey("oneCodePerDevice") != "Y1NVFEPC") {
        fuzzCheckFailed("the written settings did not read back");
    }
}
