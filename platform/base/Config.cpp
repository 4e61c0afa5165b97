/*
 * Holds the process's settings in one process-wide JSON object guarded by a single mutex. load
 * builds a fresh object from the file and the ZORVIK_ environment variables and swaps it in; the
 * getters read scalars or whole values out of it; set and remove edit it in place. shared()
 * creates the one Config on first use and loads it from $ZORVIK_CONFIG, else from the
 * InstallLayout default.
 */
#include "Config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "InstallLayout.h"
#include "Log.h"
#include "Values.h"

extern char** environ;

namespace base {
namespace {

constexpr std::string_view kEnvPrefix = "ZORVIK_";
constexpr std::string_view kPathVariable = "ZORVIK_CONFIG";

std::mutex configMutex;
nlohmann::json& settingsStore() {
    static auto* settings = new nlohmann::json(nlohmann::json::object());  // outlives exit, like shared()
    return *settings;
}

std::string toLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// ZORVIK_API_BASE=... becomes "api_base"; the value stays text.
void applyEnvironment(nlohmann::json& settings) {
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view line(*entry);
        auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        auto name = line.substr(0, equals);
        // A name must be longer than the prefix, so a bare "ZORVIK_" is skipped;
        // ZORVIK_MQTT_PORT=1883 stores "mqtt_port" as the text "1883".
        if (name.size() <= kEnvPrefix.size() || name.substr(0, kEnvPrefix.size()) != kEnvPrefix) continue;
        // ZORVIK_CONFIG names the file to read, not a setting.
        if (name == kPathVariable) continue;
        settings[toLower(std::string(name.substr(kEnvPrefix.size())))] = std::string(line.substr(equals + 1));
    }
}

// Text of a scalar setting; objects and arrays have none.
std::optional<std::string> scalarText(const std::string& key) {
    std::lock_guard lock(configMutex);
    const auto* value = values::find(settingsStore(), key);
    if (values::isNullOrMissing(value) || value->is_structured()) return std::nullopt;
    return values::stringValue(*value);
}

}  // namespace

Config::Config() = default;

Config& Config::shared() {
    static Config* config = [] {
        auto* created = new Config();  // never destroyed: read by threads during exit
        // An empty $ZORVIK_CONFIG counts as unset.
        const char* path = std::getenv(std::string(kPathVariable).c_str());
        created->load(path && *path ? path : InstallLayout::configFile());
        return created;
    }();
    return *config;
}

void Config::load(const std::string& path) {
    nlohmann::json settings = nlohmann::json::object();
    std::ifstream file(path);
    // A missing or unreadable file leaves an empty object, so environment overrides still apply.
    if (file) {
        // With exceptions off, malformed JSON yields a discarded value, which is not an object and
        // so is logged and ignored.
        auto parsed = nlohmann::json::parse(file, nullptr, false);
        if (parsed.is_object()) {
            settings = std::move(parsed);
        } else {
            Log::log("Config: " + path + " is not a JSON object; ignored");
        }
    }
    // Applied after the file, so an environment variable wins over the file's value for the same
    // key.
    applyEnvironment(settings);
    std::lock_guard lock(configMutex);
    // Replaces the whole store, so values put in with set() before a reload are lost.
    settingsStore() = std::move(settings);
}

std::string Config::string(const std::string& key, const std::string& fallback) const {
    return scalarText(key).value_or(fallback);
}

int Config::integer(const std::string& key, int fallback) const {
    std::lock_guard lock(configMutex);
    const auto* value = values::find(settingsStore(), key);
    if (values::isNullOrMissing(value) || value->is_structured()) return fallback;
    auto number = values::integerValue(*value);
    // Clamped to the int range: 5000000000 gives 2147483647.
    return static_cast<int>(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX));
}

nlohmann::json Config::value(const std::string& key) const {
    std::lock_guard lock(configMutex);
    const auto* value = values::find(settingsStore(), key);
    // A key present with a null value returns that null, the same as a missing one.
    return value ? *value : nlohmann::json();
}

std::string Config::secret(const std::string& key) const { return scalarText(key).value_or(""); }

bool Config::has(const std::string& key) const {
    std::lock_guard lock(configMutex);
    // A key holding null counts as absent.
    return !values::isNullOrMissing(values::find(settingsStore(), key));
}

void Config::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lock(configMutex);
    settingsStore()[key] = value;
}

void Config::remove(const std::string& key) {
    std::lock_guard lock(configMutex);
    settingsStore().erase(key);
}

}  // namespace base
