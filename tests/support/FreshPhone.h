#pragma once
// A phone as newly installed, the set-up of every fixture that runs screens or the application on
// a phone: an empty data folder of its own, which is the configured data root, and empty user
// defaults and push registration kept where the application keeps them in that folder.
// Header only: the fixtures that use it link the platform libraries already.
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/PushService.h"

namespace fresh_phone {

inline std::string defaultsFile(const std::string& dataRoot) {
    return dataRoot + "/Library/Preferences/zorvik.defaults.json";
}

inline std::string pushFile(const std::string& dataRoot) { return dataRoot + "/Library/Preferences/zorvik.push.json"; }

// Each call makes another phone, in a new folder named after `name`; returns its data root.
inline std::string install(const std::string& name) {
    static int phonesMade = 0;
    const std::string dataRoot = base::Paths::temporary() + "/" + name + "-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(++phonesMade);
    std::filesystem::remove_all(dataRoot);
    std::filesystem::create_directories(dataRoot);
    base::Config::shared().set(base::ConfigKey::kDataRoot, dataRoot);
    base::UserDefaults::resetStandardForTesting(defaultsFile(dataRoot));
    sys::PushService::shared().resetForTesting(pushFile(dataRoot));
    return dataRoot;
}

}  // namespace fresh_phone
