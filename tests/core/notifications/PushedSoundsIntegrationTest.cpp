/*
 * Plays pushed audioToPlay names through the launched delegate on a real clock. It uses a
 * StandinServer that serves uploads and a temporary resource root. Names of plain regular files in
 * that root play as melodies through audioPlayer. Other plain file names are fetched as voice
 * messages from the files base through webPlayer. Names with separators, leading dots, a NUL, a
 * link or a folder play nothing and stop the current player of that kind. Waits are bounded by
 * kWait seconds, and the time played is compared with the one-second length of the test files.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/AppDelegate.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioPlayer.h"
#include "platform/ui/Application.h"
#include "standin/StandinServer.h"
#include "tests/core/startup/AppFixture.h"
#include "tests/support/ManualClockTest.h"

namespace {

namespace fs = std::filesystem;
constexpr double kWait = 10;
// The melodies last one second.
constexpr double kMelodySeconds = 1.0;

std::string bytesOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A launched phone whose resources hold three melodies, a link to a melody elsewhere and a folder
// named like a melody, and a service whose files folder holds a voice message.
class PushedSounds : public RealClockTest, protected AppFixture {
protected:
    void SetUp() override {
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        // The voice message is a copy of a melody, so it also lasts one second; the space in its
        // name exercises the encoding of the address.
        server_->putUpload("note 1.m4a", bytesOf(fs::path(ZORVIK_TEST_BUNDLE) / "zorvik_2.m4a"));
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kApiBase, server_->apiBase());
        config.set(base::ConfigKey::kFilesBase, server_->filesBase());

        resources_ = base::Paths::temporary() + "/pushed-sounds-resources";
        // Leftovers from an earlier run are removed first, since copy_file fails by default when
        // the destination already exists.
        fs::remove_all(resources_);
        fs::create_directories(resources_ + "/zorvik_dir.m4a");
        for (const char* melody : {"zorvik_1.m4a", "zorvik_2.m4a", "zorvik_3.m4a"}) {
            fs::copy_file(fs::path(ZORVIK_TEST_BUNDLE) / melody, fs::path(resources_) / melody);
        }
        // A link inside the root that points at a file outside it; only plain regular files may
        // play.
        fs::create_symlink(fs::path(ZORVIK_TEST_BUNDLE) / "zorvik_4.m4a", fs::path(resources_) / "zorvik_link.m4a");
        config.set(base::ConfigKey::kResourceRoot, resources_);

        // The phone is set up and launched after the server and resource root are configured, so
        // startup uses them.
        setUpPhone();
        defaults().setString("MYPH2345", DefaultsKey::kOneCodePerDevice);
        defaults().setBool(true, DefaultsKey::kOneCodePerDeviceActivated);
        launch();
    }
    void TearDown() override {
        // The phone goes down before the server stops and the resources are removed.
        tearDownPhone();
        server_->stop();
        fs::remove_all(resources_);
        RealClockTest::TearDown();
    }

    BackgroundFetchResult play(const std::string& name) {
        // Starts as failed, so a completion that is never called leaves failed.
        BackgroundFetchResult result = BackgroundFetchResult::failed;
        delegate->didReceiveRemoteNotification(ui::Application::shared(), {{"custom", {{"a", {{"audioToPlay", name}}}}}},
                                               [&](BackgroundFetchResult given) { result = given; });
        return result;
    }

    bool waitUntilDone(const std::shared_ptr<media::AudioPlayer>& player) {
        // Returns false if the player is still playing after kWait seconds of the real loop.
        return loop().runUntil([&] { return !player->isPlaying(); }, kWait);
    }

    // Requests to the files folder other than for the voice message "note 1.m4a".
    size_t otherFileRequests() const {
        size_t count = 0;
        for (const auto& request : server_->requests()) {
            // The boolean adds 0 or 1, so the count covers every upload request except the voice
            // message.
            count += request.path.starts_with("/uploads/") && request.path != "/uploads/note 1.m4a";
        }
        return count;
    }

    std::unique_ptr<standin::StandinServer> server_;
    std::string resources_;
};

TEST_F(PushedSounds, AMelodyFromTheResourcesPlaysOnce) {
    EXPECT_EQ(play("zorvik_3.m4a"), BackgroundFetchResult::newData);

    const auto melody = delegate->audioPlayer();
    ASSERT_NE(melody, nullptr);
    EXPECT_EQ(melody->source(), resources_ + "/zorvik_3.m4a");
    EXPECT_TRUE(melody->isPlaying());
    ASSERT_TRUE(waitUntilDone(melody));
    EXPECT_NEAR(melody->output()->secondsPlayed(), kMelodySeconds, 0.06);
    EXPECT_EQ(delegate->webPlayer(), nullptr);
}

// A voice message started first keeps playing while melodies replace each other. A name with no
// file stops the melody and leaves no player, and the stopped one has played less than half its
// length.
TEST_F(PushedSounds, ANewMelodyReplacesTheOneBeforeAndANameWithoutAFileStopsIt) {
    play("note 1.m4a");
    const auto voice = delegate->webPlayer();
    play("zorvik_1.m4a");
    const auto first = delegate->audioPlayer();
    ASSERT_NE(first, nullptr);

    play("zorvik_2.m4a");
    const auto second = delegate->audioPlayer();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_TRUE(second->isPlaying());

    play("zorvik_0.m4a");
    EXPECT_EQ(delegate->audioPlayer(), nullptr);
    EXPECT_FALSE(second->isPlaying());
    EXPECT_LT(second->output()->secondsPlayed(), kMelodySeconds / 2);

    ASSERT_EQ(delegate->webPlayer(), voice) << "melodies leave the voice message alone";
    ASSERT_TRUE(waitUntilDone(voice));
    EXPECT_NEAR(voice->output()->secondsPlayed(), kMelodySeconds, 0.06);
}

TEST_F(PushedSounds, MelodyNamesThatAreNoPlainRegularFileOfTheResourcesPlayNothing) {
    const std::string refused[] = {
        "zorvik_link.m4a",          // a link to a file elsewhere
        "zorvik_dir.m4a",           // a folder
        "../bundle/zorvik_1.m4a",   // a path
        "zorvik_1.m4a\\..",         // a Windows separator
        "..zorvik_1.m4a",           // two dots
        std::string("zorvik_1.m4a\0.txt", 17),
    };
    // Each refused name follows a melody that is playing, so the check shows the refusal stops it
    // and leaves no player while still answering newData.
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        play("zorvik_1.m4a");
        const auto before = delegate->audioPlayer();
        ASSERT_NE(before, nullptr);

        EXPECT_EQ(play(name), BackgroundFetchResult::newData);
        EXPECT_EQ(delegate->audioPlayer(), nullptr);
        EXPECT_FALSE(before->isPlaying());
    }
}

TEST_F(PushedSounds, AVoiceMessageIsFetchedFromTheServiceFilesAsOnePathSegment) {
    EXPECT_EQ(play("note 1.m4a"), BackgroundFetchResult::newData);
    const auto voice = delegate->webPlayer();
    ASSERT_NE(voice, nullptr);
    // The whole name is one path segment, with its space encoded as %20.
    EXPECT_EQ(voice->source(), server_->filesBase() + "/note%201.m4a");
    ASSERT_TRUE(waitUntilDone(voice));
    EXPECT_NEAR(voice->output()->secondsPlayed(), kMelodySeconds, 0.06);
    EXPECT_FALSE(server_->requestsTo("/uploads/note 1.m4a").empty());

    // An already-encoded name is requested literally under /uploads/, where there is no such file,
    // so nothing plays and /api/login.php is never requested.
    play("%2E%2E%2Fapi%2Flogin.php");
    const auto encoded = delegate->webPlayer();
    ASSERT_NE(encoded, nullptr);
    ASSERT_TRUE(waitUntilDone(encoded));
    EXPECT_EQ(encoded->output()->framesPlayed(), 0u);
    EXPECT_FALSE(server_->requestsTo("/uploads/%2E%2E%2Fapi%2Flogin.php").empty());
    EXPECT_TRUE(server_->requestsTo("/api/login.php").empty());
}

// A monitor's upload is whatever it sent: one that is a playlist of many variants is not played,
// fetches nothing it names, and the console says so; the next voice message plays.
TEST_F(PushedSounds, AVoiceMessageThatIsAPlaylistIsNotPlayedAndTheNextOneIs) {
    // A playlist of 2000 variant entries uploaded as a voice message.
    std::string variants = "#EXTM3U\n";
    for (int i = 0; i < 2000; ++i) {
        variants += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(1000000 + i) + "\n";
        variants += "v" + std::to_string(i) + ".m3u8\n";
    }
    server_->putUpload("variants.m4a", variants);
    // Capture starts before the play so the log line cannot be missed, and stops once the line is
    // found.
    base::Log::startCapture();

    play("variants.m4a");
    const auto hostile = delegate->webPlayer();
    ASSERT_NE(hostile, nullptr);
    ASSERT_TRUE(waitUntilDone(hostile));
    ASSERT_TRUE(loop().runUntil(
        [] {
            const auto lines = base::Log::captured();
            return std::find(lines.begin(), lines.end(), "Voice message variants.m4a could not be played") !=
                   lines.end();
        },
        kWait));
    base::Log::stopCapture();
    EXPECT_EQ(hostile->output()->framesPlayed(), 0u);
    // Its own address is all it fetched.
    EXPECT_EQ(otherFileRequests(), server_->requestsTo("/uploads/variants.m4a").size());

    play("note 1.m4a");
    const auto voice = delegate->webPlayer();
    ASSERT_TRUE(waitUntilDone(voice));
    EXPECT_NEAR(voice->output()->secondsPlayed(), kMelodySeconds, 0.06);
}

TEST_F(PushedSounds, VoiceNamesThatAreNoPlainFileNameNeverReachTheService) {
    // The last name's length of 11 keeps "/x" after the embedded NUL.
    const std::string refused[] = {"../api/check_code.php", "a/note.m4a", "..\\note.m4a", "...",
                                   std::string("note.m4a\0/x", 11)};
    for (const auto& name : refused) {
        SCOPED_TRACE(name);
        play("note 1.m4a");
        const auto before = delegate->webPlayer();
        ASSERT_NE(before, nullptr);

        EXPECT_EQ(play(name), BackgroundFetchResult::newData);
        EXPECT_EQ(delegate->webPlayer(), nullptr);
        EXPECT_FALSE(before->isPlaying());
    }
    // None of the refused names caused a request to the files folder.
    EXPECT_EQ(otherFileRequests(), 0u);
}

}  // namespace
