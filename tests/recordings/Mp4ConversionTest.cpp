/*
 * Converts small real movies made by ffmpeg into MP4 files through the shared file manager, on the
 * real clock. Each conversion is checked through its callback and the written file. Every test
 * gets a fresh temporary directory set as the data root. Result collects one callback, which may
 * arrive on another thread, behind an atomic count and a mutex. waitFor runs the loop until that
 * count moves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/media/MovieAsset.h"
#include "recordings/WQFileManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"

namespace fs = std::filesystem;

class Mp4ConversionTest : public RealClockTest {
public:
    struct Result {
        std::atomic<int> calls{0};
        std::mutex mutex;
        bool success = false;
        std::string pathOrError;
    };

    void SetUp() override {
        std::string pattern = base::Paths::temporary() + "/convert-XXXXXX";
        // mkdtemp replaces the X characters in the buffer itself and returns null on failure, so
        // root holds the created directory's real name.
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root = pattern;
        base::Config::shared().set(base::ConfigKey::kDataRoot, root);
    }
    void TearDown() override {
        fs::remove_all(root);
        RealClockTest::TearDown();
    }

    // A second of picture and sound made by ffmpeg; no picture when `withPicture` is false.
    std::string makeSource(const std::string& name, bool withPicture) {
        // The source is written inside the temporary root, so TearDown removes it with everything
        // else.
        const auto path = root + "/" + name;
        std::vector<std::string> arguments = {"ffmpeg", "-y", "-loglevel", "error"};
        if (withPicture) {
            for (const char* argument : {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10"}) arguments.push_back(argument);
        }
        // The -t 1 after the inputs limits the output to one second; the lavfi test sources would
        // otherwise run without end.
        for (const char* argument : {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "1"}) {
            arguments.push_back(argument);
        }
        if (withPicture) {
            for (const char* argument : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) {
                arguments.push_back(argument);
            }
        }
        for (const char* argument : {"-c:a", "aac"}) arguments.push_back(argument);
        arguments.push_back(path);
        ChildProcess ffmpeg(arguments, {}, root + "/ffmpeg.log");
        // A nonzero exit fails the test and prints ffmpeg's output, but the path is returned
        // either way.
        const auto exit = ffmpeg.waitForExit(20);
        EXPECT_EQ(exit, 0) << ffmpeg.output();
        return path;
    }

    WQFileManager::ConversionBlock recordInto(Result& result) {
        // The callback keeps a reference to result, so the Result must outlive the conversion.
        // Fields are written under the lock before calls is raised, so a reader that sees calls
        // above zero sees them set.
        return [&result](bool success, const std::string& pathOrError) {
            {
                std::lock_guard lock(result.mutex);
                result.success = success;
                result.pathOrError = pathOrError;
            }
            ++result.calls;
        };
    }
    bool waitFor(const Result& result) {
        return loop().runUntil([&] { return result.calls.load() > 0; }, 20);
    }
    // Reads the whole file and finds the box name as raw bytes. It returns npos when the name is
    // absent, which makes the moov-before-mdat comparison fail.
    static size_t offsetOf(const std::string& path, const std::string& box) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream data;
        data << file.rdbuf();
        return data.str().find(box);
    }

    std::string root;
};

TEST_F(Mp4ConversionTest, AMovieBecomesANetworkReadyMp4UnderItsKey) {
    auto& manager = WQFileManager::defaultManager();
    const auto source = makeSource("source.mkv", true);
    Result result;
    manager.conversionFormatMp4WithUrl(source, "clip-key", recordInto(result));
    ASSERT_TRUE(waitFor(result));
    ASSERT_TRUE(result.success) << result.pathOrError;
    EXPECT_EQ(result.pathOrError, manager.filePathWithUrl("clip-key"));

    const auto asset = media::MovieAsset::open(result.pathOrError);
    ASSERT_TRUE(asset);
    const auto video = asset->tracksWithMediaType(media::MediaType::video);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].codecName, "h264");
    EXPECT_EQ(asset->tracksWithMediaType(media::MediaType::audio).size(), 1u);
    EXPECT_NEAR(asset->durationSeconds(), 1.0, 0.2);
    // moov ahead of mdat means the index can be read before the media data, the layout a player
    // needs to start over the network.
    EXPECT_LT(offsetOf(result.pathOrError, "moov"), offsetOf(result.pathOrError, "mdat")) << "index in front";
    EXPECT_GT(manager.getFileSizeWithPath("clip-key"), 0);
}

TEST_F(Mp4ConversionTest, ASourceThatCannotBeExportedCallsNothing) {
    auto& manager = WQFileManager::defaultManager();
    std::ofstream(root + "/notes.txt") << "not a movie";
    Result text;
    Result soundOnly;
    Result movie;
    manager.conversionFormatMp4WithUrl(root + "/notes.txt", "a", recordInto(text));
    // The sound-only source has no picture track; neither it nor the text file may produce a
    // callback or a file under its key.
    manager.conversionFormatMp4WithUrl(makeSource("sound.m4a", false), "b", recordInto(soundOnly));
    manager.conversionFormatMp4WithUrl(makeSource("movie.mkv", true), "c", recordInto(movie));
    // Conversions run in order: once the last has answered, the others are done.
    ASSERT_TRUE(waitFor(movie));
    EXPECT_EQ(text.calls.load(), 0);
    EXPECT_EQ(soundOnly.calls.load(), 0);
    EXPECT_FALSE(fs::exists(manager.filePathWithUrl("a")));
    EXPECT_FALSE(fs::exists(manager.filePathWithUrl("b")));
}

TEST_F(Mp4ConversionTest, AFailedExportReportsItsErrorAndLeavesNoFile) {
    auto& manager = WQFileManager::defaultManager();
    const auto source = makeSource("source.mkv", true);
    // The cache is cleared after the source is made and before the conversion. The conversion then
    // reports failure with a message and writes nothing under the key.
    ASSERT_TRUE(manager.clearCache());
    Result result;
    manager.conversionFormatMp4WithUrl(source, "key", recordInto(result));
    ASSERT_TRUE(waitFor(result));
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.pathOrError.empty());
    EXPECT_FALSE(fs::exists(manager.filePathWithUrl("key")));
}
