// The transport choice and the RTMP player's events on a scripted player.
#include <gtest/gtest.h>

#include "core/link/StreamEndpoints.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

using WatchVCTransportTest = WatchVCTest;

// This build has no WebRTC video, so whatever the service stores, RTMP plays.
TEST_F(WatchVCTransportTest, WithoutWebRtcVideoEveryStoredChoicePlaysRtmp) {
    struct Case {
        const char* transport;
        const char* webrtcBase;
    } cases[] = {
        {"webrtc", "https://rtc.zorvik.localhost/whep"},
        {"webrtc", ""},
        {"rtmp", "https://rtc.zorvik.localhost/whep"},
        {"", ""},
    };
    // Each case opens a new screen after storing its pair, so none inherits the previous choice;
    // all four must end on the RTMP player.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " / " + c.webrtcBase);
        // The values are stored before openScreen, which is when the screen reads them.
        qz_set_video_transport(c.transport);
        qz_set_webrtc_base(c.webrtcBase);
        openScreen();
        EXPECT_TRUE(http->requestsTo("whep").empty()) << "no WHEP offer";
        EXPECT_FALSE(screen->qzUseWebRtc());
        EXPECT_TRUE(player->isRunning());
        EXPECT_TRUE(phone.journalHas("mon_transport_rtmp"));
        EXPECT_FALSE(phone.journalHas("mon_transport_webrtc"));
    }
}

TEST_F(WatchVCTransportTest, ThePictureIsLiveOnlyAfterPlayingAndSizeInEitherOrder) {
    // Each order is two player events; only after the second should the picture count as live.
    const std::vector<std::vector<int>> orders = {{media::kRtmpPlayerPlaying, media::kRtmpPlayerVideoSize},
                                                  {media::kRtmpPlayerVideoSize, media::kRtmpPlayerPlaying}};
    // A camera seen before with its sound left on: the live picture is heard.
    base::UserDefaults::standard().setBool(true, "qzCamSeen_ABCD2345");
    for (const auto& order : orders) {
        SCOPED_TRACE(order.front());
        openScreen();
        ASSERT_FALSE(soundMuted());
        // The view is hidden and the volume set to 0.5 by hand, so that both the unhide and the
        // jump to 1.0 are seen to come from the screen.
        screen->playerView()->setHidden(true);
        player->volume = 0.5f;

        // One event alone leaves the screen waiting: the picture stays hidden and the spinner
        // turns.
        emit(order[0]);
        EXPECT_TRUE(screen->playerView()->isHidden());
        EXPECT_TRUE(spinner()->isAnimating());

        emit(order[1]);
        EXPECT_FALSE(screen->playerView()->isHidden());
        EXPECT_FALSE(showsWaitingText());
        EXPECT_FALSE(spinner()->isAnimating());
        EXPECT_TRUE(screen->reconnectBtn()->isHidden());
        // Sound is not muted for a camera seen before, so the live picture plays at full volume.
        EXPECT_FLOAT_EQ(player->volume, 1.0f);
        EXPECT_TRUE(screen->didStartPlaying());
    }
}

TEST_F(WatchVCTransportTest, EveryEventIsLoggedAndJournalled) {
    openScreen();
    emit(media::kRtmpPlayerConnecting, "opening");
    emit(media::kRtmpPlayerPlaying, "");
    // The log line names the RTMP address, the base followed by the camera code.
    const std::string address = std::string(kRtmpBase) + "/ABCD2345";
    // The logged numbers 1101 and 1102 belong to the connecting and playing events, and the
    // journal keys are built from the same numbers.
    EXPECT_TRUE(phone.logHas("onEventCallback:" + address + " event: 1101 msg: opening"));
    EXPECT_TRUE(phone.logHas("onEventCallback:" + address + " event: 1102 msg: "));
    EXPECT_TRUE(phone.journalHas("mon_player_ev_1101"));
    EXPECT_TRUE(phone.journalHas("mon_player_ev_1102"));
}

TEST_F(WatchVCTransportTest, OtherEventsArmTheStallDeadlineOnlyOnAVisibleForegroundScreen) {
    struct Case {
        const char* name;
        std::function<void(WatchVCTransportTest&)> before;
        bool arms;
    } cases[] = {
        {"shown", [](WatchVCTransportTest&) {}, true},
        {"in the background", [](WatchVCTransportTest&) { ui::Application::shared().enterBackground(); }, false},
        {"covered", [](WatchVCTransportTest& t) {
             t.navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
         }, false},
    };
    // An armed deadline on a screen where nothing ever played gives up 6 s later; the screen is
    // back in front by then, where a deadline would not be held back.
    for (const auto& c : cases) {
        // Each of these five events is tried in each of the three cases, on a new screen each
        // time.
        for (int event : {media::kRtmpPlayerBuffering, media::kRtmpPlayerReconnecting, media::kRtmpPlayerError,
                          media::kRtmpPlayerEndOfStream, media::kRtmpPlayerStopped}) {
            SCOPED_TRACE(std::string(c.name) + ", event " + std::to_string(event));
            openScreen();
            c.before(*this);
            loop().runUntilIdle();
            // The count is taken just before the event, so only a deadline that this event armed
            // can add to it.
            const auto before = phone.journalCount("mon_stall_nostream");
            emit(event);
            // The cover is removed and the app made active before the 6 s pass, so an armed
            // deadline fires with the screen in front; only the shown case adds one.
            if (navigation->topViewController() != screen) navigation->popViewController(false);
            ui::Application::shared().becomeActive();
            loop().advance(6);
            EXPECT_EQ(phone.journalCount("mon_stall_nostream"), before + (c.arms ? 1 : 0));
            // Going back to the root lets the screen go, along with any timer, before the next
            // pass.
            navigation->popToRootViewController(false);
            loop().runUntilIdle();
        }
    }
}

TEST_F(WatchVCTransportTest, MutingSetsThePlayersVolume) {
    openScreen();
    // A first view is muted, so the first press unmutes to 1.0 and the second mutes back to 0.
    pressInPanel(soundButton());
    EXPECT_FLOAT_EQ(player->volume, 1.0f);
    pressInPanel(soundButton());
    EXPECT_FLOAT_EQ(player->volume, 0.0f);

    // The live picture follows the screen's mute state: the first view of a camera is muted.
    ASSERT_TRUE(soundMuted());
    // A live picture that starts while muted keeps volume 0, so it follows the screen's state
    // rather than the player's default.
    playLive();
    EXPECT_FLOAT_EQ(player->volume, 0.0f);
}

TEST_F(WatchVCTransportTest, StoppingTakesThePictureAwayAndTheNotLiveStateHidesEverything) {
    openScreen();
    playLive();
    // Covering the screen stops the player and clears its picture, which the last stop records.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    loop().runUntilIdle();
    EXPECT_FALSE(player->isRunning());
    EXPECT_TRUE(player->stops.back().clearPicture);

    // Given up on with its Reconnect buttons, then the camera is known to be offline: its plate
    // takes the place of the whole waiting state.
    navigation->popToRootViewController(false);
    openScreen();
    // A refused connection on a screen that never played gives up 6 s later and shows the
    // Reconnect button.
    emit(media::kRtmpPlayerError, "Connection refused");
    loop().advance(6);
    ASSERT_FALSE(screen->reconnectBtn()->isHidden());
    // The offline record replaces all of it: the player view, the spinner, the waiting text and
    // both Reconnect buttons are hidden.
    pushRecord({{"online", "0"}, {"last_online_ago", "60"}});
    ASSERT_TRUE(screen->qzOfflinePlate());
    EXPECT_TRUE(screen->playerView()->isHidden());
    EXPECT_TRUE(spinner()->isHidden());
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_FALSE(showsWaitingText());
    EXPECT_TRUE(screen->reconnectBtn()->isHidden());
    EXPECT_FALSE(views::isShown(*panelReconnectButton()));
}

TEST_F(WatchVCTransportTest, ThePictureViewShowsThePlayersLastFrame) {
    openScreen();
    playLive();
    auto frame = media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 36);
    for (int row = 0; row < 36; ++row) {
        auto* pixel = frame->baseAddress() + row * frame->bytesPerRow();
        for (int x = 0; x < 64; ++x, pixel += 4) {
            // BGRA stores each pixel as blue, green, red, alpha, which is why the bytes go in this
            // order.
            pixel[0] = 0;    // blue
            pixel[1] = 200;  // green
            pixel[2] = 40;   // red
            pixel[3] = 255;
        }
    }
    // The frame reaches the picture view only through the player's surface.
    player->surface()->put(frame);

    auto picture = phone.pixels();
    ASSERT_TRUE(picture);
    const auto centre = picture->pixelAt(picture->pixelWidth() / 2, picture->pixelHeight() / 2);
    // Channels read back as 0 to 1; 200/255 is about 0.784, and the 0.02 margin allows for
    // rounding in conversion.
    EXPECT_NEAR(centre.g, 200 / 255.0, 0.02);
    EXPECT_NEAR(centre.r, 40 / 255.0, 0.02);
    EXPECT_NEAR(centre.b, 0, 0.02);
}

}  // namespace
