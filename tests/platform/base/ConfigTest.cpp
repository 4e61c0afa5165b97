/*
 * Exercises the process-wide configuration: values loaded from a JSON file, environment variables
 * that override or add keys, typed reads with fallbacks, set and remove, and loading of a missing
 * or broken file. Config::shared() is one instance for the process, so each test loads its own
 * file into it, and the fixture clears the variables it sets.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "TempFolder.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "tests/support/ManualClockTest.h"

using base::Config;

namespace {

// Loads a file of the test's own, then the test configuration again, so other tests see it as before.
class ConfigTest : public RealClockTest {
protected:
    // Both variables are removed so that a load in a later test does not pick up these overrides.
    void TearDown() override {
        unsetenv("ZORVIK_PORT_TEXT");
        unsetenv("ZORVIK_ONLY_IN_ENV");
        RealClockTest::TearDown();
    }
    std::string write(const std::string& text) {
        auto path = folder.file("config.json");
        std::ofstream(path) << text;
        return path;
    }
    TempFolder folder;
};

}  // namespace

TEST_F(ConfigTest, FileValuesWithEnvironmentOverrides) {
    // The variable name maps to the lower-case key without its prefix: "0042" replaces the file's
    // 1 under "port_text", and "only_in_env" exists only through the environment.
    setenv("ZORVIK_PORT_TEXT", "0042", 1);
    setenv("ZORVIK_ONLY_IN_ENV", "from env", 1);
    Config::shared().load(write(R"({"port_text": 1, "mqtt_port": 8883, "name": "file", "device": {"model": "X"}})"));
    auto& config = Config::shared();

    EXPECT_EQ(config.string("port_text"), "0042");  // the override stays text
    EXPECT_EQ(config.integer("port_text"), 42);
    EXPECT_EQ(config.string("only_in_env"), "from env");
    EXPECT_EQ(config.integer("mqtt_port"), 8883);
    EXPECT_EQ(config.string("mqtt_port"), "8883");
    EXPECT_EQ(config.string("name"), "file");
    EXPECT_EQ(config.value("device"), (nlohmann::json{{"model", "X"}}));
    // "device" holds an object, so the string read returns the given default instead of converting
    // the object.
    EXPECT_EQ(config.string("device", "fallback"), "fallback");
    EXPECT_EQ(config.integer("absent", 9), 9);
    EXPECT_FALSE(config.has("absent"));
    EXPECT_TRUE(config.value("absent").is_null());

    config.set("name", "set");
    EXPECT_EQ(config.string("name"), "set");
    config.remove("name");
    EXPECT_FALSE(config.has("name"));
}

TEST_F(ConfigTest, MissingOrCorruptFileIsEmptyAndNeverLogsValues) {
    Config::shared().load(folder.file("absent.json"));
    EXPECT_FALSE(Config::shared().has("api_base"));

    base::Log::startCapture();
    // The text stops after its first member, so the whole file is refused: the secret reads empty,
    // and no captured line may contain the value.
    Config::shared().load(write(R"({"request_token_salt": "s3cr3t-salt", )"));
    auto lines = base::Log::stopCapture();
    EXPECT_EQ(Config::shared().secret("request_token_salt"), "");
    for (const auto& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

TEST_F(ConfigTest, TestConfigurationIsLoadedOnFirstUse) {
    EXPECT_EQ(Config::shared().string(base::ConfigKey::kWebDomain), "zorvik.localhost");
    EXPECT_FALSE(Config::shared().secret(base::ConfigKey::kRequestTokenSalt).empty());
}
