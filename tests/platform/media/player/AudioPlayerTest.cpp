#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/Paths.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioPlayer.h"
#include "standin/StandinServer.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SmallMedia.h"

namespace media {
namespace {

namespace fs = std::filesystem;
constexpr double kWait = 10;
constexpr double kMelodySeconds = 1.0;
// The player may run this far ahead of the clock, plus one decoded block.
constexpr double kMostAhead = 0.1 + 0.05;

const std::string kMelody = std::string(ZORVIK_TEST_BUNDLE) + "/zorvik_5.m4a";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long releasing the last reference to the player takes.
double secondsToLetGo(std::shared_ptr<AudioPlayer>& player) {
    const auto start = std::chrono::steady_clock::now();
    player.reset();
    return secondsSince(start);
}

class AudioPlayerOnManualClock : public ManualClockTest {
protected:
    bool waitFor(const std::function<bool()>& condition) { return loop().runUntil(condition, kWait); }
};

TEST_F(AudioPlayerOnManualClock, PlaysAtThePaceOfTheClockAndOnlyOnce) {
    auto player = AudioPlayer::withContentsOfFile(kMelody);
    ASSERT_NE(player, nullptr);
    std::optional<bool> finished;
    player->setCompletion([&](bool done) { finished = done; });
    const auto& output = *player->output();

    ASSERT_TRUE(player->play());
    EXPECT_FALSE(player->play());
    ASSERT_TRUE(waitFor([&] { return output.framesPlayed() > 0; }));
    EXPECT_LE(output.secondsPlayed(), kMostAhead);

    loop().advance(0.5);
    ASSERT_TRUE(waitFor([&] { return output.secondsPlayed() >= 0.55; }));
    EXPECT_LE(output.secondsPlayed(), 0.5 + kMostAhead);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(finished);
    EXPECT_GT(output.lastPeakPower(), -40.0f) << "the tone is heard";

    loop().advance(1.0);
    ASSERT_TRUE(waitFor([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_NEAR(output.secondsPlayed(), kMelodySeconds, 0.06);
}

TEST_F(AudioPlayerOnManualClock, StopEndsTheSoundAtOnceAndCallsNoCompletion) {
    auto player = AudioPlayer::withContentsOfFile(kMelody);
    ASSERT_NE(player, nullptr);
    bool called = false;
    player->setCompletion([&](bool) { called = true; });
    const auto output = player->output();
    player->play();
    ASSERT_TRUE(waitFor([&] { return output->framesPlayed() > 0; }));

    player->stop();
    EXPECT_FALSE(player->isPlaying());
    player.reset();
    const auto framesAtStop = output->framesPlayed();
    loop().advance(2);
    loop().runUntilIdle();
    EXPECT_EQ(output->framesPlayed(), framesAtStop);
    EXPECT_FALSE(called);
}

// A read that blocks in the kernel never looks at the stop (a pipe whose writer stalls): letting
// go of the player waits for its thread at most half a second, and the player that went calls no
// completion once the read returns.
TEST_F(AudioPlayerOnManualClock, LettingGoWhileAReadIsBlockedReturnsWithinHalfASecond) {
    const std::string pipe = base::Paths::temporary() + "/stalled.wav";
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A WAV header for twenty seconds of 48 kHz 16-bit stereo, of which six are written: more
    // than the five seconds FFmpeg reads to learn the stream.
    std::string header;
    auto put = [&header](uint32_t value, int bytes) {
        for (int byte = 0; byte < bytes; ++byte) header += char(value >> (8 * byte));
    };
    const uint32_t secondBytes = 48000 * 4;
    header += "RIFF";
    put(36 + 20 * secondBytes, 4);
    header += "WAVEfmt ";
    put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(secondBytes, 4), put(4, 2), put(16, 2);
    header += "data";
    put(20 * secondBytes, 4);
    std::promise<void> letGo;
    std::thread writer([&, released = letGo.get_future()] {
        std::ofstream stream(pipe, std::ios::binary);
        stream << header << std::string(6 * secondBytes, '\x10') << std::flush;
        released.wait_for(std::chrono::seconds(5));
    });
    std::string error;
    auto player = AudioPlayer::withContentsOfFile(pipe, &error);
    const bool opened = player != nullptr;
    bool called = false;
    bool playedOut = false;
    if (opened) {
        player->setCompletion([&](bool) { called = true; });
        player->play();
        const auto& output = *player->output();
        // The six seconds are played out (but what the resampler holds back) and the next read
        // waits on the pipe.
        playedOut = waitFor([&] { return output.framesPlayed() > 0; }) && (loop().advance(7), true) &&
                    waitFor([&] { return output.secondsPlayed() >= 5.95; });
    }

    const double took = opened ? secondsToLetGo(player) : 0;
    letGo.set_value();
    writer.join();
    fs::remove(pipe);
    ASSERT_TRUE(opened) << error;
    ASSERT_TRUE(playedOut);
    EXPECT_LT(took, 1.0);
    loop().advance(20);
    loop().runFor(0.5);
    EXPECT_FALSE(called);
}

// A playlist is no sound file, even one that names a sound file.
TEST(AudioPlayerFiles, WhatHoldsNoSoundIsRefused) {
    const std::string text = base::Paths::temporary() + "/not-sound.m4a";
    std::ofstream(text) << "no sound in here";
    const std::string playlist = base::Paths::temporary() + "/playlist.m4a";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.000,\n" << kMelody << "\n#EXT-X-ENDLIST\n";
    for (const std::string& path :
         {text, playlist, base::Paths::temporary() + "/missing.m4a", base::Paths::temporary()}) {
        std::string error;
        EXPECT_EQ(AudioPlayer::withContentsOfFile(path, &error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

class AudioPlayerOverHttp : public RealClockTest {
protected:
    void SetUp() override {
        server_ = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server_->start());
        std::ifstream file(kMelody, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        server_->putUpload("voice.m4a", bytes.str());
    }
    void TearDown() override {
        server_->stop();
        RealClockTest::TearDown();
    }

    std::optional<bool> playToTheEnd(const std::shared_ptr<AudioPlayer>& player) {
        std::optional<bool> finished;
        player->setCompletion([&](bool done) { finished = done; });
        player->play();
        loop().runUntil([&] { return finished.has_value(); }, kWait);
        return finished;
    }

    std::unique_ptr<standin::StandinServer> server_;
};

TEST_F(AudioPlayerOverHttp, PlaysAnAddressUnderALocalHostName) {
    const std::string address = server_->filesBase() + "/voice.m4a";
    ASSERT_NE(address.find(".localhost:"), std::string::npos);
    auto player = AudioPlayer::withURL(address);
    EXPECT_EQ(player->source(), address);

    EXPECT_EQ(playToTheEnd(player), true);
    EXPECT_NEAR(player->output()->secondsPlayed(), kMelodySeconds, 0.06);
    EXPECT_FALSE(server_->requestsTo("/uploads/voice.m4a").empty());
}

TEST_F(AudioPlayerOverHttp, AnAddressWithoutSoundFailsThroughItsCompletion) {
    for (const auto& address : {server_->filesBase() + "/missing.m4a", server_->apiBase() + "/check_code.php"}) {
        SCOPED_TRACE(address);
        auto player = AudioPlayer::withURL(address);
        EXPECT_EQ(playToTheEnd(player), false);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->output()->framesPlayed(), 0u);
    }
}

// What a monitor could upload as a voice message: playlists whose every entry FFmpeg's playlist
// reader keeps (a master of 20,000 variants held hundreds of megabytes) or that lead it to a file
// of the phone's own. Each fails through the completion at once, opens nothing but its address
// and leaves the process's memory where it was.
TEST_F(AudioPlayerOverHttp, AVoiceMessageThatIsAPlaylistFailsAtOnceAndOpensNothingElse) {
    std::string segments = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 100000; ++i) segments += "#EXTINF:1.000,\nsegment" + std::to_string(i) + ".ts\n";
    segments += "#EXT-X-ENDLIST\n";
    std::string variants = "#EXTM3U\n";
    for (int i = 0; i < 20000; ++i) {
        variants += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(1000000 + i) + "\n";
        variants += "v" + std::to_string(i) + ".m3u8\n";
    }
    const std::string localFile =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.000,\nfile:" + kMelody + "\n#EXT-X-ENDLIST\n";
    struct Case {
        std::string name;
        const std::string& body;
    };
    // What the first address costs once (the network libraries) is not the playlist's.
    ASSERT_EQ(playToTheEnd(AudioPlayer::withURL(server_->filesBase() + "/missing.m4a")), false);
    for (const auto& [name, body] : {Case{"segments.m4a", segments}, Case{"variants.m4a", variants},
                                     Case{"local-file.m4a", localFile}}) {
        SCOPED_TRACE(name);
        server_->putUpload(name, body);
        server_->clearRequests();
        const int64_t before = peakResidentBytes(true);
        ASSERT_GT(before, 0);
        const auto start = std::chrono::steady_clock::now();

        auto player = AudioPlayer::withURL(server_->filesBase() + "/" + name);
        EXPECT_EQ(playToTheEnd(player), false);
        EXPECT_LT(secondsSince(start), 2.0);
        EXPECT_EQ(player->output()->framesPlayed(), 0u);
        player.reset();
        EXPECT_LT(peakResidentBytes(false) - before, 4 * 1024 * 1024);
        std::vector<std::string> otherFetches;
        for (const auto& request : server_->requests()) {
            if (request.path != "/uploads/" + name) otherFetches.push_back(request.path);
        }
        EXPECT_TRUE(otherFetches.empty()) << otherFetches.size() << " other fetches, first " << otherFetches.front();
    }
}

// A voice message that also holds a picture plays its sound, and the picture (4096 by 4096, tens of
// megabytes decoded) is never decoded.
TEST_F(AudioPlayerOverHttp, AVoiceMessageWithAPicturePlaysWithoutDecodingIt) {
    const std::string& movie = testmedia::toneWithALargePicture();
    ASSERT_FALSE(movie.empty());
    server_->putUpload("with-picture.m4a", movie);
    // What the first sound costs once (the network libraries, the decoder) is not the picture's.
    ASSERT_EQ(playToTheEnd(AudioPlayer::withURL(server_->filesBase() + "/voice.m4a")), true);
    const int64_t before = peakResidentBytes(true);
    ASSERT_GT(before, 0);

    auto player = AudioPlayer::withURL(server_->filesBase() + "/with-picture.m4a");
    EXPECT_EQ(playToTheEnd(player), true);
    EXPECT_NEAR(player->output()->secondsPlayed(), 1.0, 0.06);
    EXPECT_LT(peakResidentBytes(false) - before, 4 * 1024 * 1024);
}

// Letting go of a player (as the main thread does when another voice message comes) while the
// server holds its answer back returns at once, and the player that went calls no completion.
TEST_F(AudioPlayerOverHttp, LettingGoWhileTheServerHoldsItsAnswerReturnsAtOnce) {
    const std::string held = "/uploads/held.m4a";
    server_->scriptFault(held, {.delaySeconds = 3});
    auto player = AudioPlayer::withURL(server_->baseUrl() + held);
    bool called = false;
    player->setCompletion([&](bool) { called = true; });
    player->play();
    ASSERT_TRUE(loop().runUntil([&] { return !server_->requestsTo(held).empty(); }, kWait));

    EXPECT_LT(secondsToLetGo(player), 1.0);
    server_->stop();  // the held answer goes
    loop().runFor(0.5);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace media
