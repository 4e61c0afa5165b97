/*
 * Tests the process's file locations: one private temporary folder, and the check for plain file
 * names. It covers the data root, taken from configuration or else XDG_DATA_HOME, with its
 * standard subfolders made on request, and directory creation with owner-only permissions. It also
 * covers the application temporary folder under the data root, which is emptied or replaced at
 * launch. Tests that choose that folder do so in a child process, because the choice holds for the
 * rest of a process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(PathsTest, PlainFileNames) {
    struct Case {
        std::string name;
        bool plain;
    };
    // The cases refuse an empty name, ".", "..", any slash, a NUL byte and "x..", and allow a
    // leading dot as in ".hidden".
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
        // The saved value is null when the key was absent, and TearDown then removes the key
        // instead of storing null.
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
        // The variable is set back only if it existed before, otherwise unset, so an absent
        // variable does not come back as an empty one.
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
    // Both sources are set, so the test shows that the configured root wins over XDG_DATA_HOME.
    setenv("XDG_DATA_HOME", folder.file("xdg").c_str(), 1);
    Config::shared().set(base::ConfigKey::kDataRoot, folder.file("root"));

    EXPECT_EQ(Paths::dataRoot(), folder.file("root"));
    EXPECT_EQ(Paths::documents(), folder.file("root/Documents"));
    EXPECT_EQ(Paths::applicationSupport(), folder.file("root/Library/Application Support"));
    EXPECT_EQ(Paths::caches(), folder.file("root/Library/Caches"));
    // Asking for each path also created it on disk.
    for (const char* sub : {"Documents", "Library/Application Support", "Library/Caches"}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder.file(std::string("root/") + sub))) << sub;
    }
}

TEST_F(DataRootTest, FallsBackToXdgDataHome) {
    Config::shared().remove(base::ConfigKey::kDataRoot);
    setenv("XDG_DATA_HOME", folder.file("xdg").c_str(), 1);
    // Without a configured root, the data root is a fixed subfolder of XDG_DATA_HOME, made when
    // asked for.
    EXPECT_EQ(Paths::dataRoot(), folder.file("xdg/zorvik"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("xdg/zorvik")));
}

TEST_F(DataRootTest, EnsureDirectoryMakesParentsAndFailsUnderAFile) {
    EXPECT_TRUE(Paths::ensureDirectory(folder.file("a/b/c")));
    // A folder that already exists counts as success.
    EXPECT_TRUE(Paths::ensureDirectory(folder.file("a/b/c")));  // already there
    std::ofstream(folder.file("file")) << "x";
    // A regular file in the path cannot hold a folder, and an empty path is refused.
    EXPECT_FALSE(Paths::ensureDirectory(folder.file("file/sub")));
    EXPECT_FALSE(Paths::ensureDirectory(""));
    // The folders made are the phone's own.
    using std::filesystem::perms;
    for (const char* made : {"a", "a/b", "a/b/c"}) {
        // Each new level gets owner-only permissions, not only the last one.
        EXPECT_EQ(std::filesystem::status(folder.file(made)).permissions() & perms::all, perms::owner_all) << made;
    }
}

// Temporary folders under /tmp stayed behind after a SIGKILL. The application's own is under its
// data root and emptied at launch, without following a link out of it. (In a child process: the
// temporary folder is the process's for good once chosen.)
TEST_F(DataRootTest, TheApplicationsTemporaryFolderIsItsOwnAndEmptiedAtLaunch) {
    Config::shared().set(base::ConfigKey::kDataRoot, folder.file("root"));
    const std::string outside = folder.file("outside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "not the application's";
    std::filesystem::create_directories(folder.file("root/tmp/left-by-a-killed-run"));
    std::ofstream(folder.file("root/tmp/left-by-a-killed-run/part.mp4")) << "x";
    // The link points at a folder whose file must survive, so emptying tmp has to remove the link
    // itself and leave its target alone.
    std::filesystem::create_directory_symlink(outside, folder.file("root/tmp/link-out"));

    EXPECT_EXIT(
        {
            const bool chosen = Paths::useApplicationTemporary() == folder.file("root/tmp") &&
                                Paths::temporary() == folder.file("root/tmp");
            _exit(chosen ? 0 : 1);  // not exit(): the parent's own temporary folder stays
        },
        testing::ExitedWithCode(0), "");
    // These checks run in the parent after the child has exited, against what the child left on
    // disk.
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("root/tmp")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("root/tmp")));
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt")) << "nothing outside the data root is deleted";

    // A link in the folder's own place is replaced by a folder, not followed.
    std::filesystem::remove(folder.file("root/tmp"));
    std::filesystem::create_directory_symlink(outside, folder.file("root/tmp"));
    EXPECT_EXIT(_exit(Paths::useApplicationTemporary() == folder.file("root/tmp") ? 0 : 1),
                testing::ExitedWithCode(0), "");
    EXPECT_FALSE(std::filesystem::is_symlink(folder.file("root/tmp")));
    // keep.txt still being there shows the child did not empty the folder the link pointed to.
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
}

// A plain file where the temporary folder belongs failed every temporary file of the run, and
// 200,000 files left in it held the launch for seconds. Whatever stands there is set aside at once,
// the folder is made again, and what was set aside is removed on a worker.
TEST_F(DataRootTest, WhateverStandsInTheTemporaryFoldersPlaceIsSetAsideAndRemovedOffTheLaunch) {
    Config::shared().set(base::ConfigKey::kDataRoot, folder.file("root"));
    const std::string tmp = folder.file("root/tmp");
    const std::string outside = folder.file("outside");
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "not the application's";
    enum class Left { manyFiles, plainFile, linkOut, nothing };
    // Each round leaves one thing in tmp's place: a deep tree of 2,000 files, a regular file, a
    // link to the outside folder, or nothing.
    for (Left left : {Left::manyFiles, Left::plainFile, Left::linkOut, Left::nothing}) {
        SCOPED_TRACE(static_cast<int>(left));
        // The root is made again each round because the end of the previous round removes it
        // whole.
        std::filesystem::create_directories(folder.file("root"));
        switch (left) {
        case Left::manyFiles:
            std::filesystem::create_directories(tmp + "/deep/er");
            for (int i = 0; i < 2000; ++i) std::ofstream(tmp + "/deep/er/part-" + std::to_string(i)) << i;
            break;
        case Left::plainFile: std::ofstream(tmp) << "a file, not a folder"; break;
        case Left::linkOut: std::filesystem::create_directory_symlink(outside, tmp); break;
        case Left::nothing: break;
        }
        // The child passes only if tmp is chosen, is a new empty real folder, accepts a new file,
        // and the set-aside tmp.discarded is gone.
        EXPECT_EXIT(
            {
                const bool chosen = Paths::useApplicationTemporary() == tmp && Paths::temporary() == tmp;
                const bool fresh = !std::filesystem::is_symlink(tmp) && std::filesystem::is_directory(tmp) &&
                                   std::filesystem::is_empty(tmp);
                const bool writable = static_cast<bool>(std::ofstream(tmp + "/clip.part") << "x");
                // The worker's removal, waited for (bounded).
                for (int i = 0; i < 2000 && std::filesystem::exists(folder.file("root/tmp.discarded")); ++i) {
                    // The wait lasts at most 2,000 times 10 ms, about 20 seconds, for the worker
                    // to delete tmp.discarded.
                    usleep(10000);
                }
                _exit(chosen && fresh && writable && !std::filesystem::exists(folder.file("root/tmp.discarded")) ? 0
                                                                                                               : 1);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt")) << "nothing outside the data root is deleted";
        std::filesystem::remove_all(folder.file("root"));
    }
}
