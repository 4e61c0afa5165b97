/*
 * Gives each test its own temporary resource root and makes it the configured resource root.
 * relaunch() resets QZLocalizationSystem, so tables written and language preferences set
 * afterwards are what the next lookups see.
 */
#include "ResourceFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/QZLocalizationSystem.h"
#include "platform/base/Bundle.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"

void ResourceFixture::SetUp() {
    std::string pattern = base::Paths::temporary() + "/resources-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place in the string's buffer, so pattern holds the
    // created folder's name afterwards; a failure throws so no test writes into a root that does
    // not exist.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    base::Config::shared().set(base::ConfigKey::kResourceRoot, root_);
    relaunch();
}

void ResourceFixture::writeTable(const std::string& language, const std::string& bytes) {
    auto folder = root_ + "/" + language + ".lproj";
    std::filesystem::create_directories(folder);
    // Binary mode writes the bytes unchanged, so tests can give byte-order marks or UTF-16 tables
    // exactly.
    std::ofstream(folder + "/Localizable.strings", std::ios::binary) << bytes;
}

void ResourceFixture::preferLanguages(const std::vector<std::string>& languages) {
    base::UserDefaults::standard().setObject(nlohmann::json(languages), "AppleLanguages");
    relaunch();
}

void ResourceFixture::relaunch() { QZLocalizationSystem::resetForTesting(); }
