#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/FfmpegRtmpPlayer.h"
#include "platform/media/ImageOps.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PlaybackRun.h"
#include "tests/platform/media/liveplayer/MadeStream.h"
#include "tests/platform/media/liveplayer/PlayerTestMedia.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/NginxRtmpServer.h"

namespace media {
namespace {

using playertest::EventRecorder;

constexpr double kWait = 10;

class LivePlayerTest : public RealClockTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(playertest::clip(320, 240).empty()) << "ffmpeg could not make the test clip";
        player_ = std::make_shared<FfmpegRtmpPlayer>();
        player_->setDelegate(events_);
        player_->setAutoReconnectWaitMs(250);
    }
    void TearDown() override {
        player_.reset();
        RealClockTest::TearDown();
    }

    bool waitFor(const std::function<bool()>& condition, double seconds = kWait) {
        return loop().runUntil(condition, seconds);
    }
    bool waitForFrames(uint64_t frames) {
        const uint64_t target = player_->surface()->frameCount() + frames;
        return waitFor([&] { return player_->surface()->frameCount() >= target; });
    }
    // Plays one ffmpeg-served clip from the start.
    std::unique_ptr<playertest::FfmpegProcess> playServedClip(bool realTime = true) {
        const int port = loopback::freePort();
        auto server = playertest::serveOnce(playertest::clip(320, 240), port, realTime);
        if (!server) return nullptr;
        player_->setInputAddress("rtmp://127.0.0.1:" + std::to_string(port) + "/live/x");
        player_->start();
        return server;
    }

    std::string dump() const {
        std::string text;
        for (const auto& event : events_->events()) text += " " + std::to_string(event.code) + ":" + event.message;
        return text;
    }

    std::shared_ptr<EventRecorder> events_ = std::make_shared<EventRecorder>();
    std::shared_ptr<FfmpegRtmpPlayer> player_;
};

double meanLevel(const PixelBuffer& picture) {
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Rgba8 color = ImageOps::pixelColor(picture, x, y);
            sum += color.red + color.green + color.blue;
        }
    }
    return sum / (double(picture.width()) * picture.height() * 3);
}

TEST_F(LivePlayerTest, PlaysAServedStreamAtItsPaceAndSaysSoInOrder) {
    auto server = playServedClip();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerVideoSize) > 0; }));

    const int connecting = events_->indexOf(kRtmpPlayerConnecting);
    const int playing = events_->indexOf(kRtmpPlayerPlaying);
    const int size = events_->indexOf(kRtmpPlayerVideoSize);
    EXPECT_EQ(connecting, 0);
    EXPECT_LT(connecting, playing);
    EXPECT_LT(playing, size);
    EXPECT_EQ(events_->messageOf(kRtmpPlayerVideoSize), "320x240");
    EXPECT_EQ(events_->count(kRtmpPlayerError), 0u);
    for (const auto& event : events_->events()) EXPECT_NE(event.thread, std::this_thread::get_id());
    EXPECT_TRUE(player_->isRunning());

    const auto picture = player_->surface()->lastFrame();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->format(), PixelFormat::NV12) << "a camera's 4:2:0 picture stays planar";
    EXPECT_EQ(picture->width(), 320);
    EXPECT_EQ(picture->height(), 240);
    EXPECT_GT(meanLevel(*picture), 20.0) << "a decoded picture, not an empty buffer";

    // The stream's pace, 30 pictures a second: 60 more pictures keep coming and take no less than
    // their 2 s (less a late half second a loaded machine may show at once). A slow machine may
    // take longer; only a player running ahead of the stream is faster.
    const double before = base::Clock::now();
    ASSERT_TRUE(waitForFrames(60));
    EXPECT_GE(base::Clock::now() - before, 1.4);
}

TEST_F(LivePlayerTest, SoundFollowsTheVolumeAndTheAudioSwitchAtOnce) {
    auto server = playServedClip();
    ASSERT_NE(server, nullptr);
    const auto& output = *player_->audioOutput();
    ASSERT_TRUE(waitFor([&] { return output.secondsPlayed() > 0.5; }));
    const float fullLevel = output.lastPeakPower();
    EXPECT_GT(fullLevel, -30.0f) << "the tone is heard";

    // A quarter of the amplitude is 12 dB less.
    player_->setVolume(0.25f);
    EXPECT_TRUE(waitFor([&] { return std::abs(output.lastPeakPower() - (fullLevel - 12.04f)) < 1.5f; }))
        << output.lastPeakPower();

    // What was handed over before the switch plays out; then nothing more.
    player_->setAudioEnabled(false);
    uint64_t framesWhenOff = output.framesPlayed();
    for (int look = 0; look < 50; ++look) {
        loop().runFor(0.1);
        const uint64_t played = output.framesPlayed();
        if (played == framesWhenOff) break;
        framesWhenOff = played;
    }
    loop().runFor(0.5);
    EXPECT_EQ(output.framesPlayed(), framesWhenOff);
    EXPECT_TRUE(waitForFrames(5)) << "pictures go on without sound";

    player_->setAudioEnabled(true);
    EXPECT_TRUE(waitFor([&] { return output.framesPlayed() > framesWhenOff + 48000 / 4; }));
}

TEST_F(LivePlayerTest, StopKeepsOrClearsThePictureAndIsTheLastEvent) {
    for (const bool clearPicture : {false, true}) {
        SCOPED_TRACE(clearPicture ? "clearing" : "keeping");
        auto server = playServedClip();
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(waitForFrames(3));

        player_->stop(clearPicture);
        EXPECT_FALSE(player_->isRunning());
        EXPECT_EQ(player_->surface()->lastFrame() == nullptr, clearPicture);
        ASSERT_FALSE(events_->codes().empty());
        EXPECT_EQ(events_->codes().back(), kRtmpPlayerStopped);

        const size_t eventsAtStop = events_->events().size();
        const uint64_t framesAtStop = player_->surface()->frameCount();
        loop().runFor(0.5);
        EXPECT_EQ(events_->events().size(), eventsAtStop);
        EXPECT_EQ(player_->surface()->frameCount(), framesAtStop);
    }
}

TEST_F(LivePlayerTest, HoldsItsDelegateWeaklyAndPlaysOnWithoutIt) {
    auto server = playServedClip();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerPlaying) > 0; }));
    std::weak_ptr<EventRecorder> gone = events_;
    events_.reset();
    EXPECT_TRUE(gone.expired()) << "the player holds its delegate weakly";
    EXPECT_TRUE(waitForFrames(5));
    player_->stop();
}

// A stream delivered far faster than its pace (a server emptying its buffer): the player jumps to
// the newest media instead of lagging further and further behind.
TEST_F(LivePlayerTest, MediaArrivingAheadOfTheClockIsSkippedToStayWithinTheMaximum) {
    player_->setMaxBufferTimeMs(500);
    const double started = base::Clock::now();
    // The output is handed no more than the time since its first sound and what it may hold (0.15 s,
    // and a poll's lateness): the sound of the catch-up is not queued behind it.
    const auto& output = *player_->audioOutput();
    double firstSoundAt = -1;
    double mostAhead = 0;
    const auto noteSound = [&] {
        const double now = base::Clock::now();
        if (firstSoundAt < 0 && output.secondsPlayed() > 0) firstSoundAt = now;
        if (firstSoundAt >= 0) mostAhead = std::max(mostAhead, output.secondsPlayed() - (now - firstSoundAt));
    };
    auto server = playServedClip(false);
    ASSERT_NE(server, nullptr);
    // The server sends the whole clip and hangs up; a player that kept to the pace would hold it
    // up for the clip's 15 s.
    ASSERT_TRUE(waitFor([&] {
        noteSound();
        return events_->count(kRtmpPlayerReconnecting) > 0;
    }, 30)) << dump();
    const double allRead = base::Clock::now();
    // What the player still held when the last of the clip was read shows within seconds, however
    // fast or slowly a loaded machine delivered the burst.
    uint64_t frames = player_->surface()->frameCount();
    double lastPictureAt = allRead;
    loop().runUntil(
        [&] {
            noteSound();
            const double now = base::Clock::now();
            if (player_->surface()->frameCount() != frames) {
                frames = player_->surface()->frameCount();
                lastPictureAt = now;
            }
            return now - lastPictureAt > 1.0;
        },
        20);
    EXPECT_LT(lastPictureAt - allRead, 4.0) << "the player lagged behind what it was sent";
    EXPECT_LT(lastPictureAt - started, 14.0) << "the clip's 15 s of pace were kept";
    EXPECT_GT(frames, 30u) << "pictures kept coming through the burst";
    EXPECT_EQ(events_->count(kRtmpPlayerPlaying), 1u);
    EXPECT_GT(firstSoundAt, 0) << "sound was played";
    EXPECT_LE(mostAhead, 0.15 + 0.05);
}

// Plays a made stream from its start; null when the stream could not be made.
std::unique_ptr<playertest::MadeStream> playMadeStream(FfmpegRtmpPlayer& player, playertest::Scenario scenario) {
    auto stream = playertest::MadeStream::live(playertest::clip(320, 240), std::move(scenario));
    if (!stream) return nullptr;
    player.setInputAddress(stream->path());
    player.start();
    return stream;
}

// Streams whose sound disagrees with their pictures, as a camera on a loaded machine sends them:
// the picture keeps moving whatever the sound's times say, and the sound plays on too, realigned
// within a second of each change rather than dropped.
TEST_F(LivePlayerTest, PicturesAndSoundKeepComingWhateverTheSoundsTimesSay) {
    using Stamp = playertest::Scenario::Stamp;
    const struct {
        const char* name;
        Stamp sound;
        int soundFromSecond;  // of the five measured, each of them from this one on has sound
    } cases[] = {
        {"sound 0.6 s ahead", [](double time) -> std::optional<double> { return time + 0.6; }, 0},
        {"sound 1 s ahead", [](double time) -> std::optional<double> { return time + 1; }, 0},
        {"sound 1 s behind", [](double time) -> std::optional<double> {
             if (time < 1) return std::nullopt;
             return time - 1;
         }, 0},
        {"sound jumps 5 s ahead", [](double time) -> std::optional<double> { return time < 2 ? time : time + 5; }, 0},
        {"no sound for 2 s", [](double time) -> std::optional<double> {
             if (time >= 2 && time < 4) return std::nullopt;
             return time;
         }, 2},
    };
    const auto& output = *player_->audioOutput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = playMadeStream(*player_, {.sound = c.sound});
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(waitForFrames(1)) << dump();
        loop().runFor(2.5);  // past the jump, into the gap
        for (int second = 0; second < 5; ++second) {
            const uint64_t pictures = player_->surface()->frameCount();
            const double sound = output.secondsPlayed();
            loop().runFor(1.0);
            EXPECT_GE(player_->surface()->frameCount() - pictures, 5u) << "second " << second;
            if (second >= c.soundFromSecond) {
                EXPECT_GE(output.secondsPlayed() - sound, 0.5) << "second " << second;
            }
        }
        player_->stop();
    }
}

// A steady stream's sound reaches the output whole, also when its sound stamps stray by up to
// 10 ms and each packet is sent up to 30 ms late (a camera's clock and a network that jitter):
// the frames the output was handed keep up with the time that passed.
TEST_F(LivePlayerTest, TheSoundOfASteadyStreamReachesTheOutputWholeThoughItsTimesJitter) {
    // The same jitter each run: a fraction from the packet's time.
    const auto jitter = [](double time) { return std::fmod(std::abs(std::sin(time * 12.9898)) * 43758.5453, 1.0); };
    const struct {
        const char* name;
        playertest::Scenario scenario;
    } cases[] = {
        {"steady", {}},
        {"stamps astray, packets late",
         {.sound = [jitter](double time) -> std::optional<double> { return time + 0.02 * jitter(time) - 0.01; },
          .sentAt = [jitter](double time) { return time + 0.03 * jitter(time + 0.5); }}},
    };
    const auto& output = *player_->audioOutput();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = playMadeStream(*player_, c.scenario);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(waitFor([&] { return output.secondsPlayed() > 0; })) << dump();
        loop().runFor(2);  // past the start's catch-up
        const double soundBefore = output.secondsPlayed();
        const double before = base::Clock::now();
        loop().runFor(5);
        EXPECT_GE(output.secondsPlayed() - soundBefore, 0.98 * (base::Clock::now() - before));
        player_->stop();
    }
}

// Sound keeps arriving, so the input is not starved, but the picture stands still: after 4 s the
// player says it is starved all the same, which the monitor takes for a stall.
TEST_F(LivePlayerTest, APictureStandingStillForFourSecondsIsReportedAsStarved) {
    auto stream = playMadeStream(*player_, {.picture = [](double time) -> std::optional<double> {
                                                if (time >= 2) return std::nullopt;
                                                return time;
                                            }});
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(waitForFrames(1)) << dump();
    uint64_t frames = 0;
    double lastPictureAt = 0;
    ASSERT_TRUE(waitFor([&] {
        if (player_->surface()->frameCount() != frames) {
            frames = player_->surface()->frameCount();
            lastPictureAt = base::Clock::now();
        }
        return events_->count(kRtmpPlayerBuffering) > 0;
    })) << dump();
    const double stillFor = base::Clock::now() - lastPictureAt;
    EXPECT_GT(stillFor, 3.5) << "reported for the still picture, not for missing media";
    EXPECT_LT(stillFor, 4.5);
    EXPECT_GT(events_->indexOf(kRtmpPlayerBuffering), events_->indexOf(kRtmpPlayerPlaying));
    EXPECT_EQ(events_->count(kRtmpPlayerReconnecting), 0u) << "the stream itself went on";
}

// A server sends on time for a second, then at once what it holds of the next third of a second,
// and from then on every packet that much before its time. The clock, set in the first second,
// would hold each picture back by that third of a second for the rest of the run: the player gives
// the delay up and shows the pictures as they come.
TEST_F(LivePlayerTest, ALiveClockSetBehindTheInputCatchesUpWithIt) {
    playertest::Scenario scenario;
    scenario.sentAt = [](double time) { return time < 1 ? time : std::max(1.0, time - 0.3); };
    auto stream = playertest::MadeStream::live(playertest::clip(320, 240), std::move(scenario));
    ASSERT_NE(stream, nullptr);
    PlaybackParams params;
    params.address = stream->path();
    params.live = true;
    auto surface = std::make_shared<VideoSurface>();
    auto run = PlaybackRun::start(params, surface, std::make_shared<AudioOutput>(PcmFormat{48000, 2}), nullptr);
    ASSERT_TRUE(waitFor([&] { return surface->frameCount() > 0; }));
    loop().runFor(3.5);  // a second on time, the delay set, a second to give it up
    std::vector<double> behind;
    const double until = base::Clock::now() + 2;
    while (base::Clock::now() < until) {
        behind.push_back(stream->writtenUpTo() - run->position());
        loop().runFor(0.02);
    }
    std::nth_element(behind.begin(), behind.begin() + std::ptrdiff_t(behind.size() / 2), behind.end());
    EXPECT_LT(behind[behind.size() / 2], 0.15) << "media presented behind what the server sent, median";
    for (const uint64_t pictures : playertest::picturesPerSecond(*surface, 2)) EXPECT_GE(pictures, 5u);
    run->stop();
}

// A listener that takes connections and never answers them.
class SilentListener {
public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(LivePlayerTest, AnAddressThatFailsGivesAnErrorAndReconnectsInsteadOfHanging) {
    SilentListener silent;
    ASSERT_GT(silent.port(), 0);
    struct Case {
        const char* name;
        int port;
    };
    for (const Case& unreachable : {Case{"refused", loopback::freePort()}, Case{"silent", silent.port()}}) {
        SCOPED_TRACE(unreachable.name);
        events_ = std::make_shared<EventRecorder>();
        player_->setDelegate(events_);
        player_->setNetworkTimeoutMs(800);
        player_->setInputAddress("rtmp://127.0.0.1:" + std::to_string(unreachable.port) + "/live/x");
        player_->start();
        ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerConnecting) >= 2; }, 5));
        const int error = events_->indexOf(kRtmpPlayerError);
        ASSERT_GE(error, 1);
        EXPECT_FALSE(events_->events()[size_t(error)].message.empty());
        EXPECT_EQ(events_->indexOf(kRtmpPlayerReconnecting), error + 1);
        EXPECT_EQ(events_->indexOf(kRtmpPlayerConnecting, error), error + 2);
        EXPECT_EQ(events_->count(kRtmpPlayerPlaying), 0u);
        EXPECT_TRUE(player_->isRunning());
        player_->stop();
    }
}

// A stream of pictures far larger than any camera sends (each would take hundreds of megabytes
// decoded) is refused with the player's error before anything is decoded.
TEST_F(LivePlayerTest, AStreamOfHugePicturesIsRefusedWithAnError) {
    ASSERT_FALSE(playertest::hugeClip().empty()) << "ffmpeg could not make the huge clip";
    const int64_t before = peakResidentBytes(true);
    ASSERT_GT(before, 0);
    player_->setInputAddress(playertest::hugeClip());
    player_->start();
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerError) > 0; })) << dump();
    EXPECT_NE(events_->messageOf(kRtmpPlayerError).find("8192x8192"), std::string::npos) << dump();
    EXPECT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerReconnecting) > 0; })) << dump();
    EXPECT_EQ(events_->count(kRtmpPlayerPlaying), 0u);
    EXPECT_EQ(events_->count(kRtmpPlayerVideoSize), 0u);
    EXPECT_EQ(player_->surface()->frameCount(), 0u);
    EXPECT_LT(peakResidentBytes(false) - before, 100 * 1024 * 1024);
    player_->stop();
}

TEST_F(LivePlayerTest, StopWhileOpeningReturnsPromptly) {
    SilentListener silent;
    player_->setInputAddress("rtmp://127.0.0.1:" + std::to_string(silent.port()) + "/live/x");
    player_->start();
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerConnecting) > 0; }));
    loop().runFor(0.2);  // well inside the open

    const auto before = std::chrono::steady_clock::now();
    player_->stop();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // A stop that waited for the open would take the rest of the 5 s network timeout (4.8 s).
    EXPECT_LT(took, 4.0);
    EXPECT_EQ(events_->count(kRtmpPlayerError), 0u) << "a stop is not a failure";
    EXPECT_EQ(events_->codes().back(), kRtmpPlayerStopped);
}

class LivePlayerThroughNginx : public LivePlayerTest {
protected:
    void SetUp() override {
        LivePlayerTest::SetUp();
        nginx_ = NginxRtmpServer::start();
        ASSERT_NE(nginx_, nullptr);
    }
    void TearDown() override {
        player_.reset();
        publisher_.reset();
        nginx_.reset();
        LivePlayerTest::TearDown();
    }
    bool startPublishing(int width, int height) {
        publisher_ = playertest::publish(playertest::clip(width, height), nginx_->rtmpUrl("cam"));
        return publisher_ != nullptr;
    }

    std::unique_ptr<NginxRtmpServer> nginx_;
    std::unique_ptr<playertest::FfmpegProcess> publisher_;
};

TEST_F(LivePlayerThroughNginx, ReconnectsAfterTheServerRestartsAndTellsTheNewSize) {
    ASSERT_FALSE(playertest::clip(480, 270).empty());
    ASSERT_TRUE(startPublishing(320, 240));
    // A test host name reaches loopback too.
    player_->setInputAddress("rtmp://stream.zorvik.localhost:" + std::to_string(nginx_->rtmpPort()) + "/live/cam");
    player_->setNetworkTimeoutMs(2000);
    player_->start();
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerVideoSize) > 0; }, 15));
    EXPECT_EQ(events_->messageOf(kRtmpPlayerVideoSize), "320x240");

    publisher_.reset();
    ASSERT_TRUE(nginx_->restart());
    ASSERT_TRUE(startPublishing(480, 270));
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerPlaying) >= 2; }, 20));
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerVideoSize) >= 2; }));

    const int firstPlaying = events_->indexOf(kRtmpPlayerPlaying);
    const int reconnecting = events_->indexOf(kRtmpPlayerReconnecting, firstPlaying);
    const int playingAgain = events_->indexOf(kRtmpPlayerPlaying, firstPlaying + 1);
    ASSERT_GT(reconnecting, firstPlaying);
    EXPECT_GT(playingAgain, reconnecting);
    EXPECT_GT(events_->indexOf(kRtmpPlayerConnecting, reconnecting), reconnecting);
    const auto all = events_->events();
    EXPECT_EQ(all[size_t(events_->indexOf(kRtmpPlayerVideoSize, playingAgain))].message, "480x270");
    const auto picture = player_->surface()->lastFrame();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), 480);
}

TEST_F(LivePlayerThroughNginx, AServerThatGoesQuietGivesBufferingThenAReconnect) {
    ASSERT_TRUE(startPublishing(320, 240));
    player_->setInputAddress(nginx_->rtmpUrl("cam"));
    player_->setNetworkTimeoutMs(2000);
    player_->start();
    ASSERT_TRUE(waitFor([&] { return events_->count(kRtmpPlayerPlaying) > 0; }, 15));

    nginx_->freeze();
    const int playing = events_->indexOf(kRtmpPlayerPlaying);
    ASSERT_TRUE(waitFor([&] { return events_->indexOf(kRtmpPlayerReconnecting, playing) > 0; })) << dump();
    const int buffering = events_->indexOf(kRtmpPlayerBuffering, playing);
    EXPECT_GT(buffering, playing) << dump();
    EXPECT_LT(buffering, events_->indexOf(kRtmpPlayerError, playing)) << "buffering is said before the input is lost";
    EXPECT_EQ(events_->count(kRtmpPlayerBuffering), 1u);

    nginx_->thaw();
    ASSERT_TRUE(waitFor([&] { return events_->indexOf(kRtmpPlayerPlaying, buffering) > 0; }, 20)) << dump();
}

}  // namespace
}  // namespace media
