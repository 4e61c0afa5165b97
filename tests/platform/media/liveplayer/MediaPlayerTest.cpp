#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "tests/platform/media/liveplayer/MadeStream.h"
#include "tests/platform/media/liveplayer/PlayerTestMedia.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/NginxRtmpServer.h"

namespace media {
namespace {

constexpr double kPlayerWait = 10;

class MediaPlayerTest : public RealClockTest {
protected:
    bool waitFor(const std::function<bool()>& condition, double seconds = kPlayerWait) {
        return loop().runUntil(condition, seconds);
    }
};

TEST_F(MediaPlayerTest, PlaysAFileAtItsPaceAndPauseHoldsTheTime) {
    const std::string& clip = playertest::clip(320, 240);
    ASSERT_FALSE(clip.empty());
    auto player = MediaPlayer::create(clip);
    ASSERT_TRUE(waitFor([&] { return player->status() != MediaPlayer::Status::unknown; }));
    EXPECT_EQ(player->status(), MediaPlayer::Status::readyToPlay);
    loop().runFor(0.3);
    EXPECT_EQ(player->currentTime(), 0.0) << "nothing plays before play";
    EXPECT_FALSE(player->isPlaying());

    std::vector<double> observed;
    const auto token = player->addPeriodicTimeObserver(0.25, [&](double time) { observed.push_back(time); });
    const double playedAt = base::Clock::now();
    player->play();
    EXPECT_TRUE(player->isPlaying());
    // A file is read far faster than it plays: the player keeps to the clock, never ahead of it
    // (a loaded machine can only hold it back).
    ASSERT_TRUE(waitFor([&] {
        return player->currentTime() > 1.0 && observed.size() >= 4 && player->audioOutput()->secondsPlayed() > 1.0;
    }));
    EXPECT_LE(player->currentTime(), base::Clock::now() - playedAt + 0.05);
    EXPECT_TRUE(std::is_sorted(observed.begin(), observed.end()));
    ASSERT_FALSE(observed.empty());
    EXPECT_GT(observed.back(), 0.75);
    const auto picture = player->surface()->lastFrame();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 320);
    EXPECT_GT(player->audioOutput()->secondsPlayed(), 1.0);

    player->pause();
    EXPECT_FALSE(player->isPlaying());
    loop().runFor(0.1);
    const double pausedAt = player->currentTime();
    const size_t observedAtPause = observed.size();
    loop().runFor(0.6);
    EXPECT_EQ(player->currentTime(), pausedAt);
    EXPECT_EQ(observed.size(), observedAtPause) << "no time reports while paused";

    const double resumedAt = base::Clock::now();
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > pausedAt && observed.size() > observedAtPause; }));
    EXPECT_LE(player->currentTime(), pausedAt + (base::Clock::now() - resumedAt) + 0.05)
        << "the clock resumes where it held, the pause not counted";

    player->removeTimeObserver(token);
    const size_t observedAtRemoval = observed.size();
    loop().runFor(0.6);
    EXPECT_EQ(observed.size(), observedAtRemoval);
}

TEST_F(MediaPlayerTest, AFilePlayedToItsEndStaysOnItsLastPicture) {
    const std::string& clip = playertest::clip(320, 240, 1);
    ASSERT_FALSE(clip.empty());
    auto player = MediaPlayer::create(clip);
    int calls = 0;
    player->addPeriodicTimeObserver(0.1, [&](double) { ++calls; });
    player->play();
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }));
    EXPECT_EQ(player->status(), MediaPlayer::Status::readyToPlay);
    EXPECT_NEAR(player->currentTime(), 1.0, 0.1);
    EXPECT_NEAR(double(player->surface()->frameCount()), 30.0, 2.0) << "every picture shown once";
    EXPECT_NE(player->surface()->lastFrame(), nullptr);
    const int callsAtEnd = calls;
    loop().runFor(0.5);
    EXPECT_EQ(calls, callsAtEnd);
}

// A recording of a camera whose sound ran a second ahead of its pictures: the pictures play on.
TEST_F(MediaPlayerTest, AFileWhoseSoundRunsAheadOfItsPicturesKeepsShowingThem) {
    const std::string path = base::Paths::temporary() + "/sound-ahead.flv";
    ASSERT_TRUE(playertest::MadeStream::writeFile(playertest::clip(320, 240),
                                                  {.sound = [](double time) -> std::optional<double> { return time + 1; }},
                                                  path));
    auto player = MediaPlayer::create(path);
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->surface()->frameCount() > 0; }));
    for (const uint64_t pictures : playertest::picturesPerSecond(*player->surface())) EXPECT_GE(pictures, 5u);
    std::filesystem::remove(path);
}

TEST_F(MediaPlayerTest, MutedPlaysPicturesWithoutSound) {
    auto player = MediaPlayer::create(playertest::clip(320, 240));
    player->setMuted(true);
    EXPECT_TRUE(player->isMuted());
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.5; }));
    EXPECT_EQ(player->audioOutput()->framesPlayed(), 0u);
    EXPECT_GT(player->surface()->frameCount(), 5u);

    player->setMuted(false);
    EXPECT_TRUE(waitFor([&] { return player->audioOutput()->secondsPlayed() > 0.2; }));
}

TEST_F(MediaPlayerTest, WhatCannotBeOpenedFailsWithAReason) {
    const std::string notMedia = base::Paths::temporary() + "/not-media.m3u8";
    std::filesystem::remove(notMedia);
    for (const std::string& url : {notMedia, std::string("http://127.0.0.1:1/live/x/index.m3u8")}) {
        SCOPED_TRACE(url);
        auto player = MediaPlayer::create(url);
        player->play();
        ASSERT_TRUE(waitFor([&] { return player->status() != MediaPlayer::Status::unknown; }));
        EXPECT_EQ(player->status(), MediaPlayer::Status::failed);
        EXPECT_FALSE(player->error().empty());
        EXPECT_TRUE(waitFor([&] { return !player->isPlaying(); }));
        EXPECT_EQ(player->currentTime(), 0.0);
    }
}

TEST_F(MediaPlayerTest, PlaysTheHlsPlaylistOfALiveStream) {
    auto nginx = NginxRtmpServer::start();
    ASSERT_NE(nginx, nullptr);
    auto publisher = playertest::publish(playertest::clip(320, 240), nginx->rtmpUrl("cam"));
    ASSERT_NE(publisher, nullptr);
    const std::string playlist = nginx->folder() + "/hls/live/cam/index.m3u8";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(playlist); }, 15));

    // Through a test host name, as the monitor's HLS base gives it.
    auto player = MediaPlayer::create("http://stream.zorvik.localhost:" + std::to_string(nginx->httpPort()) +
                                      "/live/cam/index.m3u8");
    int calls = 0;
    double lastObserved = 0;
    std::vector<double> observed;
    player->addPeriodicTimeObserver(0.5, [&](double time) {
        ++calls;
        lastObserved = time;
        observed.push_back(time);
    });
    player->play();
    ASSERT_TRUE(waitFor([&] { return lastObserved > 0; }, 15));
    EXPECT_EQ(player->status(), MediaPlayer::Status::readyToPlay);
    // It goes on playing: time moves on, pictures keep coming and the observer is called again.
    const double first = player->currentTime();
    const auto framesAtFirst = player->surface()->frameCount();
    const int callsAtFirst = calls;
    EXPECT_TRUE(waitFor([&] {
        return player->currentTime() > first + 0.5 && player->surface()->frameCount() > framesAtFirst + 10 &&
               calls > callsAtFirst;
    })) << "time " << first << " -> " << player->currentTime() << ", pictures " << framesAtFirst << " -> "
        << player->surface()->frameCount() << ", observer calls " << callsAtFirst << " -> " << calls;

    // The publisher goes: nginx adds nothing more, and the picture stands still while the player
    // still reads the playlist, until it gives up. The observer hears only of a time that moved on.
    publisher.reset();
    EXPECT_TRUE(waitFor([&] { return !player->isPlaying(); }, 60));
    const bool toldAgain =
        std::adjacent_find(observed.begin(), observed.end(), std::greater_equal<double>()) != observed.end();
    EXPECT_FALSE(toldAgain) << "a time told again while the picture stood still: " << ::testing::PrintToString(observed);
}

// Four one-second segments of the clip as a finished HLS playlist "index.m3u8" in `folder`.
bool makeHls(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + playertest::clip(320, 240) +
                                "' -t 4 -c copy -f hls -hls_time 1 -hls_list_size 0 -hls_playlist_type vod "
                                "-hls_segment_filename '" + folder + "/seg%d.ts' '" + folder + "/index.m3u8'";
    return std::system(command.c_str()) == 0;
}

// The playlist again as `name`, its segments fetched from `origin` instead.
void writePlaylistWithSegmentsAt(const std::string& folder, const std::string& name, const std::string& origin) {
    std::ifstream source(folder + "/index.m3u8");
    std::ofstream target(folder + "/" + name);
    for (std::string line; std::getline(source, line);) {
        target << (line.ends_with(".ts") ? origin + "/" + line : line) << "\n";
    }
}

// A playlist that names itself as its own segment fails soon with a reason instead of being
// fetched again and again until the network deadline.
TEST_F(MediaPlayerTest, APlaylistThatNamesItselfFailsAfterAFewFetches) {
    LoopbackHttpsServer server;
    ASSERT_TRUE(server.start());
    base::Config::shared().set(base::ConfigKey::kExtraCaFile, server.caFile());
    server.reply("/segment.m3u8", {.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}},
                                   .body = "#EXTM3U\n#EXT-X-TARGETDURATION:0\n#EXTINF:0,\nsegment.m3u8\n"});
    auto player = MediaPlayer::create(server.url("/segment.m3u8", "stream.zorvik.localhost"));
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->status() == MediaPlayer::Status::failed; }, 5))
        << server.requests("/segment.m3u8") << " fetches";
    EXPECT_FALSE(player->error().empty());
    EXPECT_LE(server.requests("/segment.m3u8"), 70);
}

// A live playlist of a million segments (27 MB), a master of 200,000 variants (9.5 MB) and a
// playlist of 2,000 segments with names of 4,000 characters (8 MB), served from files (so the
// server's memory is not this process's): each open fails with a reason after
// reading a little of it, and the process's memory stays within tens of megabytes of where it
// was, however often the playlist is fetched.
TEST_F(MediaPlayerTest, AHugePlaylistFailsToOpenWithinBoundedMemory) {
    auto nginx = NginxRtmpServer::start();
    ASSERT_NE(nginx, nullptr);
    std::string segments = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < 1000000; ++i) segments += "#EXTINF:1.000,\nsegment" + std::to_string(i) + ".ts\n";
    std::string variants = "#EXTM3U\n";
    for (int i = 0; i < 200000; ++i) {
        variants += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(1000000 + i) + "\n";
        variants += "v" + std::to_string(i) + ".m3u8\n";
    }
    // Few segments, but each named at length.
    std::string longNames = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 2000; ++i) longNames += "#EXTINF:1.000,\n" + std::string(4000, 'a') + std::to_string(i) + ".ts\n";
    ASSERT_GT(segments.size(), 27000000u);
    ASSERT_GT(variants.size(), 9500000u);
    struct Case {
        const char* stream;
        const std::string& playlist;
    };
    for (const auto& [stream, playlist] : {Case{"million-segments", segments}, Case{"many-variants", variants},
                                           Case{"long-names", longNames}}) {
        SCOPED_TRACE(stream);
        const std::string folder = nginx->folder() + "/hls/live/" + stream;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/index.m3u8", std::ios::binary) << playlist;
        const int64_t before = peakResidentBytes(true);
        ASSERT_GT(before, 0);
        for (int fetch = 0; fetch < 3; ++fetch) {
            auto player = MediaPlayer::create("http://stream.zorvik.localhost:" + std::to_string(nginx->httpPort()) +
                                              "/live/" + stream + "/index.m3u8");
            ASSERT_TRUE(waitFor([&] { return player->status() != MediaPlayer::Status::unknown; }));
            EXPECT_EQ(player->status(), MediaPlayer::Status::failed);
            EXPECT_NE(player->error().find("playlist"), std::string::npos) << player->error();
            EXPECT_EQ(player->surface()->frameCount(), 0u);
        }
        EXPECT_LT(peakResidentBytes(false) - before, 40 * 1024 * 1024);
    }
}

// A library call that never looks at the stop (opening a FIFO nobody writes blocks in the kernel)
// holds the stop for at most its deadline, not until the call returns.
TEST_F(MediaPlayerTest, StopReturnsWithinASecondWhileTheLibraryIsBlocked) {
    const std::string fifo = base::Paths::temporary() + "/blocked-input";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto player = MediaPlayer::create(fifo);
    // The writer that ends the blocked open comes once the stop has returned; a stop that waited
    // for the library waits for it 5 s.
    std::promise<void> stopped;
    std::thread writer([&, returned = stopped.get_future()] {
        returned.wait_for(std::chrono::seconds(5));
        std::ofstream(fifo) << "";
    });
    loop().runFor(0.3);  // well inside the open
    EXPECT_EQ(player->status(), MediaPlayer::Status::unknown);

    const auto before = std::chrono::steady_clock::now();
    player.reset();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    stopped.set_value();
    writer.join();
    EXPECT_LT(took, 1.0);
    std::filesystem::remove(fifo);
}

TEST_F(MediaPlayerTest, HttpsSegmentsAreCheckedLikeTheirPlaylist) {
    const std::string folder = base::Paths::temporary() + "/hls-https";
    ASSERT_TRUE(makeHls(folder));
    LoopbackHttpsServer trusted(folder);
    LoopbackHttpsServer stranger(folder);  // its own CA, which the player does not trust
    ASSERT_TRUE(trusted.start());
    ASSERT_TRUE(stranger.start());
    writePlaylistWithSegmentsAt(folder, "elsewhere.m3u8", stranger.url(""));
    base::Config::shared().set(base::ConfigKey::kExtraCaFile, trusted.caFile());

    struct Case {
        const char* playlist;
        bool plays;
    };
    for (const auto& [playlist, plays] : {Case{"/index.m3u8", true}, Case{"/elsewhere.m3u8", false}}) {
        SCOPED_TRACE(playlist);
        // Through a test host name, as the monitor's HLS base gives it.
        auto player = MediaPlayer::create(trusted.url(playlist, "stream.zorvik.localhost"));
        player->play();
        const bool settled = waitFor(
            [&] {
                return player->surface()->frameCount() > 5 || player->status() == MediaPlayer::Status::failed ||
                       (player->status() == MediaPlayer::Status::readyToPlay && !player->isPlaying());
            },
            20);
        ASSERT_TRUE(settled);
        if (plays) {
            EXPECT_GT(player->surface()->frameCount(), 5u);
        } else {
            EXPECT_EQ(player->surface()->frameCount(), 0u) << "a segment behind an unknown certificate is never shown";
        }
    }
    base::Config::shared().remove(base::ConfigKey::kExtraCaFile);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace media
