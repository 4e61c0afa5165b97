/*
 * Checks a file-change source on the main queue. It runs its handler once after resume() and again
 * after each write to the followed file. After cancel() it stays silent, even past its safety
 * poll. Creating one for a path that no longer exists yields nothing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/media/FileChangeSource.h"
#include "tests/support/ManualClockTest.h"

namespace {

class FileChangeSourceTest : public RealClockTest {};

TEST_F(FileChangeSourceTest, RunsOnResumeAndAfterEachChangeUntilCancelled) {
    const std::string path = base::Paths::temporary() + "/followed.bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    int runs = 0;
    auto source = media::FileChangeSource::create(path, base::Queue::main(), [&] { ++runs; });
    ASSERT_TRUE(source);
    source->resume();
    ASSERT_TRUE(loop().runUntil([&] { return runs >= 1; }, 5));
    // The count is taken after the run caused by resume(), so the next wait passes only on a run
    // caused by the write.
    const int afterResume = runs;
    std::fputs("more", file);
    // Without the flush the bytes could stay in the stdio buffer, and the file would not change on
    // disk.
    std::fflush(file);
    ASSERT_TRUE(loop().runUntil([&] { return runs > afterResume; }, 5));

    source->cancel();
    const int afterCancel = runs;
    std::fputs("ignored", file);
    std::fflush(file);
    // Longer than the safety poll: nothing may run any more.
    loop().runUntil([] { return false; }, 0.6);
    EXPECT_EQ(runs, afterCancel);
    std::fclose(file);
    std::filesystem::remove(path);
    // The file was removed just above, so creating a source for the same path now fails.
    EXPECT_FALSE(media::FileChangeSource::create(path, base::Queue::main(), [] {}));
}

}  // namespace
