// The executable started from a folder of its own: from the build tree, and installed by
// `cmake --install` with the source and build trees out of its reach (a mount namespace lays an
// empty folder over them). Each draws the first start's guide and the home screen as a run told
// explicitly where its configuration and resources are. Installed beside the trees, the copy reads
// its own configuration and resources, which are a person's, and the build tree's reads the tests'.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "standin/StandinServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"

namespace {

namespace fs = std::filesystem;
constexpr double kWait = 60;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A PNG's width and height, from its header; nothing for a file that is no PNG.
std::optional<std::pair<uint32_t, uint32_t>> pngSize(const fs::path& path) {
    const auto bytes = contentsOf(path);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    const auto number = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return std::pair{number(16), number(20)};
}

class ZorvikFromAnyFolder : public RealClockTest {
protected:
    void SetUp() override {
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        folder_ = fs::path(base::Paths::temporary()) / "zorvik-any-folder";
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "empty");
    }
    void TearDown() override {
        server_->stop();
        fs::remove_all(folder_);
        RealClockTest::TearDown();
    }

    // Runs the executable in the empty folder (through `launcher`, after `setup`) with the service's
    // address only, and returns the guide's and the home screen's pictures as the phone drew them.
    std::vector<std::string> screens(const std::string& run, const std::string& executable,
                                     std::vector<std::string> launcher = {}, const std::string& setup = "",
                                     std::map<std::string, std::string> environment = {}) {
        const auto pictures = folder_ / run;
        fs::create_directories(pictures);
        const auto commands = pictures / "commands";
        std::ofstream(commands) << "screenshot " << (pictures / "guide.png").string() << "\nback\nscreenshot "
                                << (pictures / "home.png").string() << "\n";
        environment["ZORVIK_API_BASE"] = server_->apiBase();
        environment["ZORVIK_FILES_BASE"] = server_->filesBase();
        const std::string script = setup + "cd " + quoted((folder_ / "empty").string()) + " && exec " + quoted(executable) +
                                   " --headless --data-dir " + quoted((pictures / "phone").string()) + " --commands " +
                                   quoted(commands.string());
        launcher.insert(launcher.end(), {"sh", "-c", script});
        ChildProcess zorvik(launcher, environment, pictures / "output.txt");
        const auto said = [&] { return zorvik.output().find("home.png: done") != std::string::npos; };
        EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return said() || !zorvik.running(); }, kWait));
        zorvik.stop();
        EXPECT_TRUE(said()) << zorvik.output();
        return {contentsOf(pictures / "guide.png"), contentsOf(pictures / "home.png")};
    }

    std::vector<std::string> toldWhereEverythingIs() {
        return screens("told", ZORVIK_EXECUTABLE, {}, "",
                       {{"ZORVIK_CONFIG", ZORVIK_SOURCE_DIR "/config/zorvik.json"}, {"ZORVIK_RESOURCE_ROOT", ZORVIK_TEST_BUNDLE}});
    }

    // `cmake --install` of the build tree into a prefix of the test's own.
    fs::path installed() {
        const auto prefix = folder_ / "prefix";
        ChildProcess install({ZORVIK_CMAKE, "--install", ZORVIK_BUILD_DIR, "--prefix", prefix.string()}, {},
                             folder_ / "install.txt");
        EXPECT_EQ(install.waitForExit(kWait), 0) << install.output();
        return prefix;
    }

    // Starts the executable in the empty folder on a fresh phone with no configuration named and
    // waits until the stand-in service hears the launch's guest account being made; returns the
    // e-mail it was made with ("" when none came), whose domain is the configuration's web domain.
    std::string guestAccountMadeBy(const std::string& run, const std::string& executable,
                                   std::map<std::string, std::string> environment = {}) {
        const auto phone = folder_ / run;
        const std::string script = "cd " + quoted((folder_ / "empty").string()) + " && exec " + quoted(executable) +
                                   " --headless --data-dir " + quoted(phone.string());
        const auto earlier = server_->requestsTo("/api/registration.php").size();
        ChildProcess zorvik({"sh", "-c", script}, environment, folder_ / (run + ".txt"));
        std::string email;
        base::RunLoop::main().runUntil(
            [&] {
                const auto made = server_->requestsTo("/api/registration.php");
                if (made.size() > earlier) email = made[earlier].form.at("email");
                return !email.empty() || !zorvik.running();
            },
            kWait);
        zorvik.stop();
        EXPECT_FALSE(email.empty()) << zorvik.output();
        return email;
    }

    std::unique_ptr<standin::StandinServer> server_;
    fs::path folder_;
};

TEST_F(ZorvikFromAnyFolder, TheBuiltExecutableShowsItsTextsFromAnotherFolder) {
    const auto told = toldWhereEverythingIs();
    ASSERT_FALSE(told[0].empty());
    EXPECT_TRUE(screens("built", ZORVIK_EXECUTABLE) == told) << "pictures kept in " << folder_;
}

TEST_F(ZorvikFromAnyFolder, AnInstalledCopyShowsItsTextsWithTheTreesOutOfReach) {
    const auto prefix = installed();
    // A desktop finds the entry and its icon by XDG's conventions: the entry's Exec and Icon name
    // them, the theme's sizes hold the icon as pictures of those sizes.
    const auto entry = contentsOf(prefix / "share/applications/zorvik.desktop");
    EXPECT_NE(entry.find("\nExec=zorvik\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zorvik\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/zorvik.svg"));
    for (uint32_t size : {16, 24, 32, 48, 64, 128, 256}) {
        const auto side = std::to_string(size);
        EXPECT_EQ(pngSize(prefix / "share/icons/hicolor" / (side + "x" + side) / "apps/zorvik.png"), std::pair(size, size));
    }
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/zorvik"));
    ChildProcess probe({"unshare", "-rm", "true"}, {}, folder_ / "probe.txt");
    if (probe.waitForExit(kWait) != 0) GTEST_SKIP() << "no mount namespace for this user: " << probe.output();

    const auto told = toldWhereEverythingIs();
    ASSERT_FALSE(told[0].empty());
    // The build tree first: it may lie inside the source tree.
    const std::string hideTrees = "mount -t tmpfs none " + quoted(ZORVIK_BUILD_DIR) + " && mount -t tmpfs none " +
                                  quoted(ZORVIK_SOURCE_DIR) + " && ";
    const auto installed = screens("installed", (prefix / "bin/zorvik").string(), {"unshare", "-rm"}, hideTrees);
    EXPECT_TRUE(installed == told) << "pictures kept in " << folder_;
}

// Installed on the machine it was built on, the copy reads the configuration it was installed with,
// never the source tree's: a person's, with the machine's own devices and the secrets left to fill
// in. The build tree's copy goes on reading the tests' configuration.
TEST_F(ZorvikFromAnyFolder, AnInstalledCopyReadsItsOwnConfigurationAndResourcesBesideTheTrees) {
    const auto prefix = installed();
    const auto configPath = prefix / "share/zorvik/zorvik.json";
    auto config = nlohmann::json::parse(contentsOf(configPath));
    for (const char* device : {"camera", "sound_input", "sound_output"}) EXPECT_EQ(config[device], "auto") << device;
    EXPECT_EQ(config.dump().find("synthetic"), std::string::npos) << config.dump();
    for (const char* secret : {"request_token_salt", "guest_account_salt", "mqtt_password_salt", "diagnostics_report_key"}) {
        EXPECT_EQ(config[secret], "") << secret;
    }
    EXPECT_FALSE(config.contains("data_root")) << "the data goes to $XDG_DATA_HOME/zorvik";

    // The person names their service: the installed copy goes there, with the web domain named.
    config["api_base"] = server_->apiBase();
    config["files_base"] = server_->filesBase();
    config["web_domain"] = "installed.localhost";
    config["guest_account_salt"] = "a person's salt";
    std::ofstream(configPath) << config.dump(2);
    const auto installedEmail = guestAccountMadeBy("installed", (prefix / "bin/zorvik").string());
    EXPECT_TRUE(installedEmail.ends_with("@installed.localhost")) << installedEmail;

    const auto builtEmail = guestAccountMadeBy("built", ZORVIK_EXECUTABLE, {{"ZORVIK_API_BASE", server_->apiBase()}});
    EXPECT_TRUE(builtEmail.ends_with("@zorvik.localhost")) << "the source tree's web domain: " << builtEmail;

    // Its texts come from its own resources: moved away, the home screen has none to show.
    const auto withTexts = screens("with-resources", (prefix / "bin/zorvik").string());
    fs::rename(prefix / "share/zorvik/resources", folder_ / "resources-moved-away");
    const auto withoutTexts = screens("without-resources", (prefix / "bin/zorvik").string());
    ASSERT_FALSE(withTexts[1].empty());
    EXPECT_NE(withTexts[1], withoutTexts[1]) << "pictures kept in " << folder_;
}

}  // namespace
