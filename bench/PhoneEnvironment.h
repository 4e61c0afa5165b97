#pragma once
// What a `zorvik` process started by a bench needs to reach the bench's own servers: the checked-in
// configuration, the stand-in service's addresses, the test bundle and the broker on loopback.
// Header only; the bench defines ZORVIK_TEST_BUNDLE.
#include <filesystem>
#include <map>
#include <string>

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
