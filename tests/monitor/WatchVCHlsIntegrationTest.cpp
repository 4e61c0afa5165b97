// The HLS fallback valve against a real HLS stream: nginx cuts the camera's RTMP stream into HLS
// segments, WHEP is refused, and the valve's player brings the picture that nothing else did; when
// the camera goes, nginx feeds nothing more and the frozen picture goes the way of any stall.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/base/Clock.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "tests/monitor/WatchVCRtcFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

class WatchVCHlsIntegrationTest : public WatchVCRtcTest {
protected:
    void SetUp() override {
        WatchVCRtcTest::SetUp();
        nginx = NginxRtmpServer::start();
        ASSERT_TRUE(nginx);
    }
    // The camera's stream, as any publisher brings it.
    void startCamera() {
        camera = std::make_unique<ChildProcess>(
            std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     "testsrc=size=320x240:rate=30", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-tune", "zerolatency", "-g", "30", "-c:a", "aac", "-f", "flv",
                                     nginx->rtmpUrl(kCode)},
            std::map<std::string, std::string>{}, phone.dataRoot + "/ffmpeg.log");
        ASSERT_TRUE(camera->started());
        const auto playlist = nginx->folder() + "/hls/live/" + kCode + "/index.m3u8";
        ASSERT_TRUE(loop().runUntil([&] { return std::filesystem::exists(playlist); }, 30)) << camera->output();
    }
    void TearDown() override {
        camera.reset();
        WatchVCRtcTest::TearDown();
        nginx.reset();
    }

    void playTheValvesPicture();

    std::unique_ptr<NginxRtmpServer> nginx;
    std::unique_ptr<ChildProcess> camera;
};

// Opens the screen with WHEP refused and an HLS base: the stall deadline gives up, 20 s later the
// valve opens and its picture goes live once the player's time passes 0 s.
void WatchVCHlsIntegrationTest::playTheValvesPicture() {
    startCamera();
    if (HasFatalFailure()) return;
    qz_set_hls_base("http://stream.zorvik.localhost:" + std::to_string(nginx->httpPort()));
    refuseWhep();
    openScreen();
    loop().advance(20);
    ASSERT_TRUE(screen->qzHlsPlayer());
    const auto hls = screen->qzHlsPlayer();
    ASSERT_TRUE(loop().runUntil([&] { return hls->currentTime() > 0; }, 30)) << hls->error();
    loop().advance(0.5);
    ASSERT_TRUE(screen->didStartPlaying());
    ASSERT_TRUE(screen->reconnectBtn()->isHidden());
}

TEST_F(WatchVCHlsIntegrationTest, AfterAGiveUpTheValvesPictureGoesLive) {
    startCamera();
    if (HasFatalFailure()) return;
    // Through a test host name, as the service gives the base.
    qz_set_hls_base("http://stream.zorvik.localhost:" + std::to_string(nginx->httpPort()));
    refuseWhep();
    openScreen();

    // Nothing ever played: the stall deadline gives up at once, with Reconnect.
    loop().advance(6);
    EXPECT_TRUE(phone.journalHas("mon_stall_nostream"));
    EXPECT_FALSE(screen->reconnectBtn()->isHidden());
    EXPECT_TRUE(screen->playerView()->isHidden());

    loop().advance(14);
    ASSERT_TRUE(screen->qzHlsPlayer());
    EXPECT_EQ(screen->qzHlsPlayer()->url(), "http://stream.zorvik.localhost:" + std::to_string(nginx->httpPort()) +
                                              "/live/ABCD2345/index.m3u8");
    // The player reads the real stream; its time runs on the screen's clock, which holds still
    // here: the first sound passes 0 s all the same.
    const auto hls = screen->qzHlsPlayer();
    ASSERT_TRUE(loop().runUntil([&] { return hls->currentTime() > 0; }, 30)) << hls->error();
    // The valve looks at the player's time every 0.5 s: not yet at 0.4 s, at 0.5 s the picture is live.
    loop().advance(0.4);
    EXPECT_FALSE(screen->didStartPlaying());
    loop().advance(0.1);
    EXPECT_TRUE(screen->didStartPlaying());

    EXPECT_FALSE(screen->playerView()->isHidden());
    EXPECT_TRUE(screen->reconnectBtn()->isHidden());
    EXPECT_FALSE(views::isShown(*panelReconnectButton()));
    EXPECT_FALSE(showsWaitingText());
    EXPECT_FALSE(spinner()->isAnimating());
    // The camera's pictures follow on the screen.
    EXPECT_TRUE(loop().runUntil(
        [&] {
            loop().advance(0.1);
            return screen->qzHlsPlayer()->surface()->frameCount() > 0;
        },
        20));
    // Stall recovery stays out of the live HLS picture.
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_FALSE(phone.journalHas("mon_stall_alive_skip"));
}

// The camera goes: nginx adds nothing more to the playlist, and the picture stands still where the
// last segment ends while the player still reads the playlist. The screen's clock runs on until the
// person is offered Reconnect: frozen 4 s after the last picture, then the 6 s stall deadline and
// two restarts 9 s apart, as for a frozen RTMP or WHEP picture (the player presents what it still
// holds as the clock passes its times, then no new picture).
TEST_F(WatchVCHlsIntegrationTest, AValvePictureThatNothingFeedsGivesUpWithReconnect) {
    playTheValvesPicture();
    if (HasFatalFailure()) return;
    camera.reset();

    constexpr double kFrozenToReconnect = 4 + 6 + 9 + 9;
    constexpr double kObserverTick = 0.5;
    const auto surface = screen->qzHlsPlayer()->surface();
    uint64_t pictures = surface->frameCount();
    double lastPictureAt = base::Clock::now();
    EXPECT_TRUE(loop().runUntil(
        [&] {
            loop().advance(0.1);
            if (surface->frameCount() != pictures) {
                pictures = surface->frameCount();
                lastPictureAt = base::Clock::now();
            }
            return !screen->reconnectBtn()->isHidden();
        },
        60));
    EXPECT_LE(base::Clock::now() - lastPictureAt, kFrozenToReconnect + kObserverTick + 0.2)
        << "counted from the last picture, not from when the player stopped reading";
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_2"));
    EXPECT_TRUE(phone.journalHas("mon_stall_giveup"));
    EXPECT_TRUE(views::isShown(*panelReconnectButton()));
    EXPECT_TRUE(screen->playerView()->isHidden()) << "the frozen picture is no longer shown as live";
}

}  // namespace
