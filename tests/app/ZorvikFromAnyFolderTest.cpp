// The executable started from a folder of its own: from the build tree, and installed by
// `cmake --install` with the source and build trees out of its reach (a mount namespace lays an
// empty folder over them). Each draws the first start's guide and the home screen as a run told
// explicitly where its configuration and resources are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "standin/StandinServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"

namespace {

namespace fs = std::filesystem;
constexpr double kWait = 60;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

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

    std::unique_ptr<standin::StandinServer> server_;
    fs::path folder_;
};

TEST_F(ZorvikFromAnyFolder, TheBuiltExecutableShowsItsTextsFromAnotherFolder) {
    const auto told = toldWhereEverythingIs();
    ASSERT_FALSE(told[0].empty());
    EXPECT_TRUE(screens("built", ZORVIK_EXECUTABLE) == told) << "pictures kept in " << folder_;
}

TEST_F(ZorvikFromAnyFolder, AnInstalledCopyShowsItsTextsWithTheTreesOutOfReach) {
    const auto prefix = folder_ / "prefix";
    ChildProcess install({ZORVIK_CMAKE, "--install", ZORVIK_BUILD_DIR, "--prefix", prefix.string()}, {},
                         folder_ / "install.txt");
    ASSERT_EQ(install.waitForExit(kWait), 0) << install.output();
    // A desktop finds the entry and its icon by XDG's conventions: the entry's Exec and Icon name them.
    const auto entry = contentsOf(prefix / "share/applications/zorvik.desktop");
    EXPECT_NE(entry.find("\nExec=zorvik\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=zorvik\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps/zorvik.svg"));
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

}  // namespace
