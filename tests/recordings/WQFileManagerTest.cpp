/*
 * Checks the shared WQFileManager against a fresh data root for each test. SetUp makes a unique
 * temporary folder with mkdtemp and points the config's data root at it; TearDown removes it
 * before the manual clock's own teardown. The tests cover where the video base folder lives and
 * how it comes back, md5 names for keyed files, sizes in kilobytes, lookups by name inside the
 * video folder, and removals that answer on another queue. waitFor runs the loop until a condition
 * holds, with a limit of 5.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "recordings/Digest.h"
#include "recordings/WQFileManager.h"
#include "tests/support/ManualClockTest.h"

namespace fs = std::filesystem;

class WQFileManagerTest : public ManualClockTest {
public:
    void SetUp() override {
        std::string pattern = base::Paths::temporary() + "/videos-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern names the real folder afterwards; it
        // returns null if no folder could be made.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root = pattern;
        // The base path checked below follows this root, so each test's files stay under its own
        // folder.
        base::Config::shared().set(base::ConfigKey::kDataRoot, root);
    }
    void TearDown() override {
        fs::remove_all(root);
        ManualClockTest::TearDown();
    }
    // Writes exactly the given number of 'v' bytes, so size checks can be exact.
    static void write(const std::string& path, size_t bytes) { std::ofstream(path, std::ios::binary) << std::string(bytes, 'v'); }
    bool waitFor(const std::function<bool()>& condition) { return loop().runUntil(condition, 5); }

    std::string root;
};

TEST_F(WQFileManagerTest, TheBaseFolderComesBackAfterTheCacheWasCleared) {
    auto& manager = WQFileManager::defaultManager();
    EXPECT_EQ(manager.getFileBasePath(), root + "/Library/videos");
    EXPECT_TRUE(fs::is_directory(manager.getFileBasePath()));
    // A file inside makes clearCache remove a folder that is not empty.
    write(manager.filePathWithUrl("key"), 10);

    EXPECT_TRUE(manager.clearCache());
    EXPECT_FALSE(fs::exists(manager.getFileBasePath()));
    // The same singleton instance survives the clear, and asking for the base path again makes the
    // folder anew.
    EXPECT_EQ(&WQFileManager::defaultManager(), &manager);
    EXPECT_TRUE(fs::is_directory(manager.getFileBasePath()));
}

TEST_F(WQFileManagerTest, KeyedFilesAreNamedAfterTheKeysMd5) {
    auto& manager = WQFileManager::defaultManager();
    const auto path = manager.filePathWithUrl("camera-1");
    EXPECT_EQ(path, manager.getFileBasePath() + "/" + Digest::md5String("camera-1") + ".mp4");
    EXPECT_EQ(manager.filePathWithUrl("camera-1"), path);
    EXPECT_EQ(manager.filePathUrlWithUrl("camera-1"), "file://" + path);
    // The two keys differ only after an embedded NUL yet give the same path, so only the part
    // before the first NUL decides the name.
    EXPECT_EQ(manager.filePathWithUrl(std::string("ab\0x", 4)), manager.filePathWithUrl(std::string("ab\0y", 4)));
    EXPECT_NE(manager.filePathWithUrl("camera-2"), path);
}

TEST_F(WQFileManagerTest, SizesInKilobytesOrMinusOneForNoFile) {
    auto& manager = WQFileManager::defaultManager();
    // getFileSizeWithPath takes a key that it resolves as filePathWithUrl does, as the 2048-byte
    // case shows, while getFileSizeWithUrl takes a full path.
    EXPECT_EQ(manager.getFileSizeWithPath("missing"), -1);
    EXPECT_EQ(manager.getFileSizeWithUrl(root + "/missing.mp4"), -1);
    write(manager.filePathWithUrl("two"), 2048);
    EXPECT_DOUBLE_EQ(manager.getFileSizeWithPath("two"), 2.0);
    write(root + "/odd.mp4", 1500);
    // 1500 bytes is 1500/1024, about 1.4648 kilobytes, worked out in float; the expected value is
    // that float result widened to double.
    EXPECT_DOUBLE_EQ(manager.getFileSizeWithUrl(root + "/odd.mp4"), static_cast<double>(1500.0f / 1024.0f));
}

TEST_F(WQFileManagerTest, NamedFilesAreFoundInTheVideoFolder) {
    auto& manager = WQFileManager::defaultManager();
    // seen starts with a value, so the first lookup proves the block was called with nullopt.
    std::optional<std::string> seen = "untouched";
    bool seenExists = true;
    auto block = [&](const std::optional<std::string>& data, bool exists) {
        seen = data;
        seenExists = exists;
    };
    EXPECT_FALSE(manager.fileExistsWithName("clip", block));
    EXPECT_EQ(seen, std::nullopt);
    EXPECT_FALSE(seenExists);

    const auto folder = manager.fileCreateWithName("video");
    EXPECT_EQ(folder, manager.getFileBasePath() + "/video");
    // fileExistsWithName looks for name + .mp4 in the folder that fileCreateWithName made.
    std::ofstream(folder + "/clip.mp4") << "bytes";
    EXPECT_TRUE(manager.fileExistsWithName("clip", block));
    EXPECT_EQ(seen, "bytes");
    EXPECT_TRUE(seenExists);
    // A null block is accepted; only the return value reports the result.
    EXPECT_TRUE(manager.fileExistsWithName("clip", nullptr));

    // Names join paths: only plain file names.
    EXPECT_EQ(manager.fileCreateWithName("../outside"), "");
    // The refused name made nothing above the base folder.
    EXPECT_FALSE(fs::exists(root + "/Library/outside"));
    EXPECT_FALSE(manager.fileExistsWithName("../video/clip", block));
}

TEST_F(WQFileManagerTest, RemovingTellsTheBlockOnlyWhenThereWasAFile) {
    auto& manager = WQFileManager::defaultManager();
    const auto present = root + "/present.mp4";
    write(present, 4);
    // Atomics, because the removal blocks run on a queue other than the test's.
    std::atomic<int> missingCalls{0};
    std::atomic<int> presentCalls{0};
    std::atomic<bool> removed{false};
    // With no file at that path, the block is never called.
    manager.removeFileWithUrl(root + "/missing.mp4", [&](bool) { ++missingCalls; });
    manager.removeFileWithUrl(present, [&](bool ok) {
        removed = ok;
        ++presentCalls;
    });
    // Removals run in order: once the second has answered, the first is done.
    ASSERT_TRUE(waitFor([&] { return presentCalls.load() == 1; }));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(fs::exists(present));
    EXPECT_EQ(missingCalls.load(), 0);
}
