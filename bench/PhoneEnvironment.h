#pragma once
// What a `zorvik` process started by a bench needs to reach the bench's own servers: the checked-in
// configuration, the stand-in service's addresses, the test bundle and the broker on loopback.
// Header only; the bench defines ZORVIK_TEST_BUNDLE.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

template <typename Service, typename Broker>
std::map<std::string, std::string> phoneEnvironment(const Service& service, const Broker& broker) {
    return {{"ZORVIK_CONFIG", std::filesystem::absolute("config/zorvik.json").string()},
            {"ZORVIK_API_BASE", service.apiBase()},
            {"ZORVIK_FILES_BASE", service.filesBase()},
            {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE},
            {"ZORVIK_MQTT_HOST", "mqtt.zorvik.localhost"},
            {"ZORVIK_MQTT_PORT", std::to_string(broker.port())},
            {"ZORVIK_EXTRA_CA_FILE", broker.caFile()}};
}

// `zorvik ARGUMENTS` as the phone named `phone`, its data in folder/phone and its output in
// folder/phone.log; notifications allowed, as a person allows them at the first start.
inline std::unique_ptr<ChildProcess> launchPhone(const std::string& zorvik, const std::filesystem::path& folder,
                                                 const std::string& phone, std::vector<std::string> arguments,
                                                 const std::map<std::string, std::string>& environment) {
    const auto preferences = folder / phone / "Library" / "Preferences";
    std::filesystem::create_directories(preferences);
    std::ofstream(preferences / "zorvik.push.json") << R"({"permission":"authorized"})";
    arguments.insert(arguments.begin(), zorvik);
    arguments.insert(arguments.end(), {"--data-dir", (folder / phone).string()});
    return std::make_unique<ChildProcess>(arguments, environment, folder / (phone + ".log"));
}
