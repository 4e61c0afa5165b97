#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "TempFolder.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"

using base::Config;
using base::Paths;

TEST(PathsTest, TemporaryIsOnePrivateFolder) {
    auto first = Paths::temporary();
    EXPECT_EQ(Paths::temporary(), first);
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PathsTest, PlainFileNames) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"clip.mp4", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/etc", false},
        {"../x", false},
        {"x..", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Paths::isPlainFileName(c.name), c.plain) << c.name;
}

namespace {

// Saves and restores what these tests change in the process-wide configuration and environment.
class DataRootTest : public testing::Test {
protected:
    void SetUp() override {
        savedRoot_ = Config::shared().value(base::ConfigKey::kDataRoot);
        const char* xdg = std::getenv("XDG_DATA_HOME");
        savedXdg_ = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    }
    void TearDown() override {
        if (savedRoot_.is_null()) {
            Config::shared().remove(base::ConfigKey::kDataRoot);
        } else {
            Config::shared().set(base::ConfigKey::kDataRoot, savedRoot_);
        }
        if (savedXdg_) {
            setenv("XDG_DATA_HOME", savedXdg_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    TempFolder folder;

private:
    nlohmann::json savedRoot_;
    std::optional<std::string> savedXdg_;
};

}  // namespace

TEST_F(DataRootTest, ConfiguredRootWinsAndFoldersAreMadeOnAsk) {
    setenv("XDG_DATA_HOME", folder.file("xdg").c_str(), 1);
    Config::shared().set(base::ConfigKey::kDataRoot, folder.file("root"));

    EXPECT_EQ(Paths::dataRoot(), folder.file("root"));
    EXPECT_EQ(Paths::documents(), folder.file("root/Documents"));
    EXPECT_EQ(Paths::applicationSupport(), folder.file("root/Library/Application Support"));
    EXPECT_EQ(Paths::caches(), folder.file("root/Library/Caches"));
    EXPECT_EQ(Paths::photoLibrary(), folder.file("root/PhotoLibrary"));
    for (const char* sub : {"Documents", "Library/Application Support", "Library/Caches", "PhotoLibrary"}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder.file(std::string("root/") + sub))) << sub;
    }
}

TEST_F(DataRootTest, FallsBackToXdgDataHome) {
    Config::shared().remove(base::ConfigKey::kDataRoot);
    setenv("XDG_DATA_HOME", folder.file("xdg").c_str(), 1);
    EXPECT_EQ(Paths::dataRoot(), folder.file("xdg/zorvik"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("xdg/zorvik")));
}

TEST_F(DataRootTest, EnsureDirectoryMakesParentsAndFailsUnderAFile) {
    EXPECT_TRUE(Paths::ensureDirectory(folder.file("a/b/c")));
    EXPECT_TRUE(Paths::ensureDirectory(folder.file("a/b/c")));  // already there
    std::ofstream(folder.file("file")) << "x";
    EXPECT_FALSE(Paths::ensureDirectory(folder.file("file/sub")));
    EXPECT_FALSE(Paths::ensureDirectory(""));
    // The folders made are the phone's own.
    using std::filesystem::perms;
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        EXPECT_EQ(std::filesystem::status(folder.file(made)).permissions() & perms::all, perms::owner_all) << made;
    }
}
