#pragma once
// What the fixtures of the account and code-list screens set on a newly installed phone
// (fresh_phone::install), each on the phone's own folder.
#include <filesystem>
#include <string>

#include "core/CodesHistory.h"
#include "core/QZLocalizationSystem.h"
#include "platform/base/Config.h"
#include "platform/store/Database.h"

namespace account_phone {

// The object database of camera codes.
inline void openCodesStore(const std::string& dataRoot) {
    store::Configuration configuration;
    configuration.path = dataRoot + "/default.store";
    configuration.objectTypes = {&CodesHistory::schema()};
    store::Database::setDefaultConfiguration(configuration);
}

// No string tables: an empty resource root, on which the localization starts again, so a text
// shows as its key, or the fallback the code holds.
inline void withoutStringTables(const std::string& dataRoot) {
    std::filesystem::create_directories(dataRoot + "/resources");
    base::Config::shared().set(base::ConfigKey::kResourceRoot, dataRoot + "/resources");
    QZLocalizationSystem::resetForTesting();
}

}  // namespace account_phone
