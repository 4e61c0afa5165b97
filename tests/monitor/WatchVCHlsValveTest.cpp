// The HLS fallback valve: armed by a WHEP failure before any picture, open 20 s after the first
// arming when an HLS base is known, closed by a WHEP first frame or a transport change.
#include <gtest/gtest.h>

#include "core/link/MediaPlayerLayer.h"
#include "platform/media/MediaPlayer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Application.h"
#include "tests/monitor/WatchVCRtcFixture.h"

namespace {

class WatchVCHlsValveTest : public WatchVCRtcTest {
public:
    // The HLS picture's layer in the picture view, or null.
    std::shared_ptr<ui::Layer> hlsLayer() const {
        for (const auto& layer : screen->playerView()->layer().sublayers()) {
            if (std::dynamic_pointer_cast<MediaPlayerLayer>(layer)) return layer;
        }
        return nullptr;
    }
};

TEST_F(WatchVCHlsValveTest, TheValveOpensTwentySecondsAfterTheFirstArming) {
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    ASSERT_TRUE(soundMuted()) << "the first view of a camera is muted";
    ASSERT_TRUE(phone.journalHas("mon_whep_fallback"));

    // A restart the camera asks for fails again at 11 s: arming again does not push the opening back.
    loop().advance(10);
    const auto offers = http->requestsTo("/ABCD2345/whep").size();
    pushRecord({{"restart", "1"}});
    loop().advance(1);
    ASSERT_GT(http->requestsTo("/ABCD2345/whep").size(), offers) << "the restart offered again";
    loop().advance(20 - 11 - 0.1);
    EXPECT_FALSE(screen->qzHlsPlayer());
    loop().advance(0.2);

    ASSERT_TRUE(screen->qzHlsPlayer());
    EXPECT_EQ(screen->qzHlsPlayer()->url(), std::string(kHlsBase) + "/live/ABCD2345/index.m3u8");
    EXPECT_TRUE(screen->qzHlsPlayer()->isMuted());
    ASSERT_TRUE(hlsLayer());
    EXPECT_EQ(hlsLayer()->frame(), screen->playerView()->bounds());
    EXPECT_TRUE(phone.journalHas("mon_hls_valve_on"));
    // Nothing ever played, so the stall deadline 6 s after each failure gave up: at 6 s and 17 s.
    EXPECT_EQ(phone.reportsOf("webrtc_valve"), (std::vector<nlohmann::json>{nlohmann::json::object({{"reason", "http"}, {"attempts", 2}})}));

    // Muting the monitor mutes the HLS picture too; closing the valve takes it away.
    pressInPanel(soundButton());
    EXPECT_FALSE(screen->qzHlsPlayer()->isMuted());
    const auto layer = hlsLayer();
    steerTransport("rtmp");
    EXPECT_FALSE(screen->qzHlsPlayer());
    EXPECT_FALSE(layer->superlayer());
    EXPECT_FALSE(hlsLayer());
}

TEST_F(WatchVCHlsValveTest, WithoutAnHlsBaseTheWaitingTextSaysItIsSwitching) {
    refuseWhep();
    openScreen();
    EXPECT_TRUE(phone.showsText("Switching connection…"));
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());

    // A first frame of the restart the camera asks for puts the normal text back.
    answerWhep();
    pushRecord({{"restart", "1"}});
    loop().advance(1);
    ASSERT_TRUE(sessionOpen());
    deliverFrame();
    EXPECT_FALSE(phone.showsText("Switching connection…"));
    // The next wait reads as usual.
    EXPECT_TRUE(views::first<ui::Label>(*screen->view(), [](const ui::Label& label) { return label.text() == "Please wait"; }));
}

TEST_F(WatchVCHlsValveTest, AWhepFirstFrameWithinTheWaitKeepsTheValveShut) {
    qz_set_hls_base(kHlsBase);
    openScreen();
    failConnection();
    ASSERT_TRUE(phone.journalHas("mon_whep_fallback"));
    // The camera asks for a restart, whose session starts 1 s later.
    loop().advance(4);
    pushRecord({{"restart", "1"}});
    loop().advance(1);
    ASSERT_TRUE(sessionOpen());
    deliverFrame();
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());
    EXPECT_FALSE(phone.journalHas("mon_hls_valve_on"));
}

TEST_F(WatchVCHlsValveTest, AStallGiveUpUnderWebRtcArmsTheValveWithItsCount) {
    qz_set_hls_base(kHlsBase);
    openScreen();
    deliverFrame();
    // Three stalls in a row without a frame: two restarts, then the give-up.
    stack->script().failPeerConnection = true;
    failConnection();
    loop().advance(6 + 2 * 9 + 0.1);
    EXPECT_TRUE(phone.journalHas("mon_stall_giveup"));
    EXPECT_EQ(screen->qzWhepFailCount(), 1);
    // The give-up armed the valve: it opens 20 s later.
    loop().advance(20 - 0.2);
    EXPECT_FALSE(screen->qzHlsPlayer());
    loop().advance(0.2);
    ASSERT_TRUE(screen->qzHlsPlayer());
    EXPECT_EQ(phone.reportsOf("webrtc_valve"), (std::vector<nlohmann::json>{nlohmann::json::object({{"reason", "no_pc"}, {"attempts", 1}})}));
}

TEST_F(WatchVCHlsValveTest, TheValveStartsNothingOnceRtmpPlaysOrInTheBackground) {
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    ASSERT_TRUE(phone.journalHas("mon_whep_fallback"));
    steerTransport("rtmp");
    ASSERT_FALSE(screen->qzUseWebRtc());
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());
    navigation->popToRootViewController(false);

    qz_set_video_transport("webrtc");
    openScreen();
    ASSERT_TRUE(screen->qzUseWebRtc());
    ASSERT_EQ(screen->qzWhepFailReason(), "http");
    ui::Application::shared().enterBackground();
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());
}

// A picture-in-picture window that plays when the valve's 20 s are up keeps the valve shut.
TEST_F(WatchVCHlsValveTest, TheValveStaysShutWhilePictureInPicturePlays) {
    qz_set_hls_base(kHlsBase);
    refuseWhep();
    openScreen();
    ASSERT_TRUE(phone.journalHas("mon_whep_fallback"));
    auto pip = QZPip::shared();
    pip->startForCode("WXYZ6789", kHlsBase, false, {});
    loop().runUntilIdle();
    ASSERT_EQ(pip->activeCode(), "WXYZ6789");
    loop().advance(20);
    EXPECT_FALSE(screen->qzHlsPlayer());
    EXPECT_FALSE(phone.journalHas("mon_hls_valve_on"));
    EXPECT_TRUE(phone.reportsOf("webrtc_valve").empty());
}

}  // namespace
