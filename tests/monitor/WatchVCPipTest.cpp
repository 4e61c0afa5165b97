// The picture-in-picture button of the monitor and the Reconnect road.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "platform/media/MediaPlayer.h"
#include "platform/system/Device.h"
#include "platform/ui/Button.h"
#include "platform/base/UserDefaults.h"
#include "tests/monitor/WatchVCRtcFixture.h"
#include "tests/support/Press.h"

namespace {

using WatchVCPipTest = WatchVCRtcTest;

// Matched whole against the screen's view in each case where no window starts, including a start
// the system refuses.
constexpr const char* kUnavailable = "Picture-in-Picture isn't available for this camera yet";

// The button is 40 by 40, 12 points in from the right of a 390-wide view and 52 above the panel's
// top: x is 390 - 40 - 12 = 338 and its bottom sits 12 above the panel. It belongs to the screen's
// view, and it is not created where the system lacks picture-in-picture.
TEST_F(WatchVCPipTest, TheButtonSitsAboveThePanelWhereTheSystemOffersPictureInPicture) {
    openScreen();
    ASSERT_TRUE(iconButton("pip.enter"));
    const auto panel = panelView()->frame();
    EXPECT_EQ(iconButton("pip.enter")->frame(), (ui::Rect{390 - 40 - 12, panel.origin.y - 52, 40, 40}));
    EXPECT_EQ(iconButton("pip.enter")->superview(), screen->view());

    ui::PictureInPictureController::setSupported(false);
    openScreen();
    EXPECT_FALSE(iconButton("pip.enter"));
}

TEST_F(WatchVCPipTest, UnderWebRtcTheWindowPlaysWhepAndTheScreenLeaves) {
    openScreen();
    ASSERT_TRUE(soundMuted()) << "the first view of a camera is muted";
    // Kept from before the tap, so its closing can be checked once the screen has left.
    const auto screenSession = pc();
    auto pip = QZPip::shared();
    press(iconButton("pip.enter"));
    loop().runUntilIdle();
    EXPECT_EQ(pip->activeCode(), kCode);
    EXPECT_EQ(phone.reportsOf("mon_pip_webrtc_start").size(), 1u);
    EXPECT_TRUE(views::showsText(*screen->view(), "Minimizing video…"));
    deliverFrame();  // the window's own WHEP session
    EXPECT_TRUE(pip->controller()->isPictureInPictureActive());
    // The window is silent for a monitor whose sound is off.
    EXPECT_FALSE(pc()->remoteAudioTrack()->isEnabled());
    EXPECT_EQ(navigation->topViewController(), phone.root);
    EXPECT_TRUE(screenSession->isClosed());
}

TEST_F(WatchVCPipTest, TappingWhileAWindowRunsStopsItAndStartsNothing) {
    openScreen();
    auto pip = QZPip::shared();
    // A window for another code, started directly, stands in for one left running by an earlier
    // screen.
    pip->startForCode("WXYZ6789", kHlsBase, false, {});
    loop().runUntilIdle();
    ASSERT_EQ(pip->activeCode(), "WXYZ6789");
    press(iconButton("pip.enter"));
    loop().runUntilIdle();
    EXPECT_TRUE(pip->activeCode().empty());
    EXPECT_FALSE(pip->controller());
    EXPECT_EQ(navigation->topViewController(), screen);

    // The tap writes no new ready line; only a screen that appears while a window runs writes the
    // line with p1.
    EXPECT_TRUE(phone.journalHas("mon_screen_ready_w1_p0_y700_h110"));
    EXPECT_FALSE(phone.journalHas("mon_screen_ready_w1_p1_y700_h110"));

    // A monitor screen that appears ends a running window too, and its ready line says so.
    pip->startForCode("WXYZ6789", kHlsBase, false, {});
    loop().runUntilIdle();
    openScreen();
    EXPECT_TRUE(pip->activeCode().empty());
    EXPECT_TRUE(phone.journalHas("mon_screen_ready_w1_p1_y700_h110"));
}

// Over RTMP the window needs the HLS base: it plays the base, /live/, the code and /index.m3u8,
// and the screen's RTMP player is stopped.
TEST_F(WatchVCPipTest, UnderRtmpTheWindowPlaysHls) {
    qz_set_video_transport("rtmp");
    qz_set_hls_base(kHlsBase);
    openScreen();
    press(iconButton("pip.enter"));
    loop().runUntilIdle();
    auto pip = QZPip::shared();
    EXPECT_EQ(pip->activeCode(), kCode);
    ASSERT_TRUE(pip->player());
    EXPECT_EQ(pip->player()->url(), std::string(kHlsBase) + "/live/ABCD2345/index.m3u8");
    EXPECT_FALSE(player->isRunning());
    EXPECT_EQ(navigation->topViewController(), phone.root);
}

TEST_F(WatchVCPipTest, WithoutAWayToPlayTheButtonOnlySaysSo) {
    struct Case {
        const char* name;
        const char* transport;
        const char* system;
        bool journalsSkip;
    } cases[] = {
        {"WebRTC on iOS 14", "webrtc", "14.6", true},
        {"RTMP without an HLS base", "rtmp", "16.4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qz_set_video_transport(c.transport);
        sys::Device::current().setSystemVersion(c.system);
        openScreen();
        const auto eventsBefore = phone.journal();
        // The journal keeps every entry since set-up, so skips are counted before and after the
        // tap and only the difference, 1 or 0, is compared.
        const auto skipsBefore = std::count(eventsBefore.begin(), eventsBefore.end(), "mon_pip_webrtc_skip");
        press(iconButton("pip.enter"));
        loop().runUntilIdle();
        EXPECT_TRUE(QZPip::shared()->activeCode().empty());
        EXPECT_TRUE(views::showsText(*screen->view(), kUnavailable));
        const auto events = phone.journal();
        EXPECT_EQ(std::count(events.begin(), events.end(), "mon_pip_webrtc_skip") - skipsBefore, c.journalsSkip ? 1 : 0);
        EXPECT_EQ(navigation->topViewController(), screen);
    }
    // Restores the system version for later tests.
    sys::Device::current().resetForTesting();
}

TEST_F(WatchVCPipTest, ARefusedStartKeepsTheScreen) {
    // The controller is set to fail its starts, so the window never becomes active even after a
    // frame arrives.
    ui::PictureInPictureController::setStartAnswer(ui::PictureInPictureController::StartAnswer::fails, 3);
    openScreen();
    press(iconButton("pip.enter"));
    loop().runUntilIdle();
    deliverFrame();
    EXPECT_TRUE(QZPip::shared()->activeCode().empty());
    EXPECT_TRUE(views::showsText(*screen->view(), kUnavailable));
    EXPECT_EQ(navigation->topViewController(), screen);
}

TEST_F(WatchVCPipTest, ReconnectAsksForARestartAndReopensTheCamera) {
    // WHEP is refused, so no picture arrives and the 6 s deadline gives up with the nostream
    // entry.
    refuseWhep();
    openScreen();
    int notices = 0;
    // Counts kReconnect notifications; the lambda holds the local counter by reference.
    base::NotificationCenter::defaultCenter().addObserver(
        this, AppNotification::kReconnect, nullptr, nullptr, [&notices](const base::Notification&) { ++notices; });
    // The panel's Reconnect row shows once the screen gives up on the picture.
    loop().advance(6);
    ASSERT_TRUE(phone.journalHas("mon_stall_nostream"));
    openPanel();
    press(panelReconnectButton());
    loop().runUntilIdle();
    // Removed before the checks and before notices goes out of scope, since the observer still
    // refers to it.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    // One tap sends one restart request with the code and enabled=1, stores the code as the
    // reconnect code, posts one notification and takes the screen off the stack, after which it no
    // longer takes camera records.
    const auto requests = http->requestsTo("send_restartBtn.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query(), (std::map<std::string, std::string>{{"code", kCode}, {"enabled", "1"}}));
    EXPECT_EQ(base::UserDefaults::standard().stringForKey(DefaultsKey::kReconnectCode), kCode);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(navigation->topViewController(), phone.root);
    EXPECT_FALSE(answersCameraRecords(*screen));
}

}  // namespace
