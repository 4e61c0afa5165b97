// A recording whose name holds characters that mean something in an address ("#", "?", "%", a
// space), fetched and played from the stand-in service's files over real HTTP.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Config.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/RtmpPlayer.h"
#include "recordings/RecordingDownload.h"
#include "standin/StandinServer.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/SmallMedia.h"

namespace {

// The bound passed to every runUntil below; a condition not met within it fails the assertion.
constexpr double kWait = 10;

// Each test gets a fresh phone data root and a started server, and the server's files base is
// written to the config that RecordingDownload and the player build addresses from.
class RecordingAddressAgainstService : public RealClockTest {
protected:
    void SetUp() override {
        dataRoot = fresh_phone::install("recording-address");
        server = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server->start());
        // Set only after start() succeeded, because filesBase() comes from the running server.
        base::Config::shared().set(base::ConfigKey::kFilesBase, server->filesBase());
    }
    void TearDown() override {
        // The server stops before the data root is deleted, and the base teardown runs last.
        server.reset();
        std::filesystem::remove_all(dataRoot);
        RealClockTest::TearDown();
    }

    std::string dataRoot;
    std::unique_ptr<standin::StandinServer> server;
};

TEST_F(RecordingAddressAgainstService, ANameWithAddressCharactersDownloadsAndPlays) {
    const std::string& movie = testmedia::smallMovie();
    ASSERT_FALSE(movie.empty());
    // Each raw name is uploaded as it stands. The test passes only if urlForFilename escapes it so
    // that both the download and the player reach that same file.
    for (const std::string name : {"a b#1%.mp4", "clip?v=2.mp4"}) {
        SCOPED_TRACE(name);
        server->putUpload(name, movie);
        const auto url = RecordingDownload::urlForFilename(name);
        // An empty result means the name could not be turned into an address.
        ASSERT_TRUE(url);

        // The completion runs on the downloads' queue.
        std::mutex mutex;
        // Stays empty until the completion fills it from the downloads' queue under the mutex.
        std::optional<std::string> downloaded;
        auto task = RecordingDownload::start(
            *url, [&](const std::string& location, const std::optional<net::HttpError>& error) {
                std::ifstream file(location, std::ios::binary);
                // On failure the error text is stored in place of the bytes, so the comparison
                // below prints why.
                std::string bytes = error ? "error: " + error->localizedDescription
                                          : std::string(std::istreambuf_iterator<char>(file), {});
                // The file is read before it is removed, and the completion deletes the download
                // either way.
                std::filesystem::remove(location);
                std::lock_guard lock(mutex);
                downloaded = std::move(bytes);
            });
        ASSERT_TRUE(loop().runUntil(
            [&] {
                std::lock_guard lock(mutex);
                return downloaded.has_value();
            },
            kWait));
        // On a mismatch the message shows what actually arrived, including any "error: …" text.
        EXPECT_TRUE(*downloaded == movie) << *downloaded;

        auto player = media::MediaPlayer::create(*url);
        // Waits for the status to leave unknown, then requires readyToPlay; the player's error
        // explains a failed load.
        ASSERT_TRUE(loop().runUntil([&] { return player->status() != media::MediaPlayer::Status::unknown; }, kWait));
        ASSERT_EQ(player->status(), media::MediaPlayer::Status::readyToPlay) << player->error();
        player->play();
        // Playback is confirmed by time passing 0.1 together with a frame drawn on the surface.
        EXPECT_TRUE(loop().runUntil([&] { return player->currentTime() > 0.1 && player->surface()->lastFrame(); }, kWait));
    }
}

}  // namespace
