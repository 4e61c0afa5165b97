#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/base/Paths.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioPlayer.h"
#include "standin/StandinServer.h"
#include "tests/support/ManualClockTest.h"

namespace media {
namespace {

namespace fs = std::filesystem;
constexpr double kWait = 10;
constexpr double kMelodySeconds = 1.0;
// The player may run this far ahead of the clock, plus one decoded block.
constexpr double kMostAhead = 0.1 + 0.05;

const std::string kMelody = std::string(ZORVIK_TEST_BUNDLE) + "/zorvik_5.m4a";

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

TEST(AudioPlayerFiles, WhatHoldsNoSoundIsRefused) {
    const std::string text = base::Paths::temporary() + "/not-sound.m4a";
    std::ofstream(text) << "no sound in here";
    for (const std::string& path : {text, base::Paths::temporary() + "/missing.m4a", base::Paths::temporary()}) {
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

}  // namespace
}  // namespace media
