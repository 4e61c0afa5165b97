// The stall ladder on the manual clock, the screen-state arbiter and the two layout steps.
#include <algorithm>

#include <gtest/gtest.h>

#include "core/link/StreamEndpoints.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "platform/ui/Application.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/Press.h"

namespace {

class WatchVCStallTest : public WatchVCTest {
protected:
    // A live screen that lost its stream at the current time.
    void openLiveThenStall() {
        openScreen();
        playLive();
        loop().advance(10);  // the picture was alive well before the stall
        emit(media::kRtmpPlayerReconnecting);
    }
    size_t stopsKeepingPicture() const {
        size_t count = 0;
        for (const auto& stop : player->stops) count += stop.clearPicture ? 0 : 1;
        return count;
    }
    bool givenUp() const {
        return screen->playerView()->isHidden() && !screen->reconnectBtn()->isHidden() &&
               views::isShown(*panelReconnectButton()) && showsWaitingText() && spinner()->isAnimating();
    }
    // Nothing ever plays: the first deadline gives up.
    void openAndGiveUp() {
        openScreen();
        emit(media::kRtmpPlayerError, "Connection refused");
        loop().advance(6);
    }
    // The dark strip that continues the bottom panel down to the screen's edge.
    std::shared_ptr<ui::View> bottomFiller() const {
        const auto panel = panelView();
        const auto strips = views::children<ui::View>(*screen->view(), [&](const ui::View& view) {
            return &view != panel.get() && view.backgroundColor() == panel->backgroundColor();
        });
        return strips.empty() ? nullptr : strips.front();
    }
};

TEST_F(WatchVCStallTest, TwoRestartsNineSecondsApartThenGiveUpWithReconnect) {
    openLiveThenStall();
    const auto starts = player->startCount();

    loop().advance(5.9);
    EXPECT_EQ(stopsKeepingPicture(), 0u);

    loop().advance(0.1);  // 6 s: first restart, the last picture stays
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_EQ(stopsKeepingPicture(), 1u);
    EXPECT_FALSE(screen->playerView()->isHidden());
    EXPECT_TRUE(spinner()->isAnimating());
    EXPECT_EQ(player->startCount(), starts);
    loop().advance(1);  // the player starts 1 s later on the address
    EXPECT_EQ(player->startCount(), starts + 1);
    EXPECT_EQ(player->startedAddresses.back(), std::string(kRtmpBase) + "/ABCD2345");

    loop().advance(8);  // 15 s: second restart
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_2"));
    EXPECT_EQ(stopsKeepingPicture(), 2u);
    EXPECT_FALSE(givenUp());

    loop().advance(9);  // 24 s: give up
    EXPECT_TRUE(phone.journalHas("mon_stall_giveup"));
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_3"));
    EXPECT_TRUE(givenUp());
    EXPECT_EQ(stopsKeepingPicture(), 2u);
    // The ladder ends there: no later restart or re-check.
    const auto startsAfterGiveUp = player->startCount();
    loop().advance(30);
    EXPECT_EQ(stopsKeepingPicture(), 2u);
    EXPECT_EQ(player->startCount(), startsAfterGiveUp);
    EXPECT_TRUE(givenUp());

    // A later picture ends the give-up.
    emit(media::kRtmpPlayerPlaying);
    EXPECT_FALSE(screen->playerView()->isHidden());
    EXPECT_TRUE(screen->reconnectBtn()->isHidden());
    EXPECT_FALSE(views::isShown(*panelReconnectButton()));
}

// A picture between restarts ends the run: the next stall starts a fresh one, with its two
// restarts, instead of giving up at its first deadline.
TEST_F(WatchVCStallTest, ALiveSignalBetweenRestartsStartsTheNextRunFromZero) {
    openLiveThenStall();
    loop().advance(6);  // first restart
    ASSERT_TRUE(phone.journalHas("mon_stall_recover_1"));
    loop().advance(1);
    emit(media::kRtmpPlayerPlaying);

    // The first run's re-check (due at 15 s) is gone with it.
    loop().advance(10);
    emit(media::kRtmpPlayerReconnecting);
    loop().advance(6 - 0.1);
    EXPECT_EQ(stopsKeepingPicture(), 1u);
    loop().advance(0.1);  // the new run's first restart
    EXPECT_EQ(stopsKeepingPicture(), 2u);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_2"));
    EXPECT_FALSE(givenUp());

    loop().advance(9);  // its second restart
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_2"));
    EXPECT_EQ(stopsKeepingPicture(), 3u);
    EXPECT_FALSE(givenUp());
    loop().advance(9);
    EXPECT_TRUE(phone.journalHas("mon_stall_giveup"));
    EXPECT_TRUE(givenUp());
}

TEST_F(WatchVCStallTest, NothingEverPlayedGivesUpAtTheFirstDeadline) {
    openAndGiveUp();
    EXPECT_TRUE(phone.journalHas("mon_stall_nostream"));
    EXPECT_TRUE(givenUp());
    EXPECT_EQ(stopsKeepingPicture(), 0u);
}

TEST_F(WatchVCStallTest, APendingDeadlineIsNeverPushedBack) {
    openLiveThenStall();
    loop().advance(4);
    emit(media::kRtmpPlayerBuffering);
    loop().advance(2);  // 6 s after the first signal, not 6 s after the second
    EXPECT_TRUE(phone.journalHas("mon_stall_recover_1"));
}

// The player's thread marks the picture alive while the main loop is busy firing the recheck: the
// recheck finds a fresh picture and only resets the attempts.
TEST_F(WatchVCStallTest, ADeadlineWithinTwoSecondsOfThePictureOnlyResetsTheAttempts) {
    openScreen();
    playLive();
    loop().advance(10);
    // A timer due with the first deadline, made before it, so it fires just ahead of it; it then
    // lines up the player's event just ahead of the recheck 9 s later.
    std::shared_ptr<base::Timer> playing;
    const auto lineUp = base::Timer::scheduled(6, false, [&](base::Timer&) {
        playing = base::Timer::scheduled(9, false, [&](base::Timer&) { player->emit(media::kRtmpPlayerPlaying); });
    });
    emit(media::kRtmpPlayerReconnecting);
    loop().advance(6);
    ASSERT_TRUE(phone.journalHas("mon_stall_recover_1"));
    ASSERT_EQ(stopsKeepingPicture(), 1u);
    loop().advance(9);
    EXPECT_TRUE(phone.journalHas("mon_stall_alive_skip"));
    EXPECT_EQ(stopsKeepingPicture(), 1u) << "no second restart";
    loop().advance(30);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_2"));
    // The attempts start from zero: the next stall's first deadline restarts as the first one did.
    emit(media::kRtmpPlayerReconnecting);
    loop().advance(6);
    EXPECT_EQ(stopsKeepingPicture(), 2u);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_2"));
}

TEST_F(WatchVCStallTest, TheRestartUsesTheRtmpBaseOfTheMomentItStarts) {
    openLiveThenStall();
    loop().advance(6);
    ASSERT_TRUE(qz_set_rtmp_base_override("rtmp://edge.zorvik.localhost:1936/live"));
    loop().advance(1);
    EXPECT_EQ(player->startedAddresses.back(), "rtmp://edge.zorvik.localhost:1936/live/ABCD2345");
}

// The delayed start of a restart checks again that the screen may play RTMP.
TEST_F(WatchVCStallTest, TheDelayedRestartStartsNothingOnALeftOrBackgroundScreen) {
    struct Case {
        const char* name;
        std::function<void(WatchVCStallTest&)> during;
    } cases[] = {
        {"background", [](WatchVCStallTest&) { ui::Application::shared().enterBackground(); }},
        {"covered", [](WatchVCStallTest& t) { t.navigation->pushViewController(std::make_shared<ui::ViewController>(), false); }},
        {"left", [](WatchVCStallTest& t) { t.navigation->popToRootViewController(false); }},
        {"WebRTC took over", [](WatchVCStallTest& t) {
             t.playOverWhep();
             ASSERT_TRUE(t.screen->qzUseWebRtc());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openLiveThenStall();
        loop().advance(6);
        ASSERT_EQ(stopsKeepingPicture(), 1u);
        const auto starts = player->startCount();
        c.during(*this);
        loop().advance(1);
        EXPECT_EQ(player->startCount(), starts);
        navigation->popToRootViewController(false);
        ui::Application::shared().becomeActive();
        loop().runUntilIdle();
    }
}

TEST_F(WatchVCStallTest, ALeftScreenIsReleasedAndRunsNothingLater) {
    openLiveThenStall();
    std::weak_ptr<WatchVC> weak = screen;
    navigation->setViewControllers({phone.root}, false);
    screen.reset();
    loop().advance(1);
    ASSERT_TRUE(weak.expired());
    loop().advance(60);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_FALSE(phone.journalHas("mon_stall_nostream"));
}

TEST_F(WatchVCStallTest, TheArbiterLeavesPlatesAloneAndBringsAStillPictureBack) {
    openScreen();
    playLive();
    loop().advance(10);

    // A plate owns the screen: recovery under it, to its give-up, shows neither the waiting state
    // nor the Reconnect buttons, and nothing restarts after the give-up.
    emit(media::kRtmpPlayerReconnecting);
    pushRecord({{"online", "0"}, {"last_online_ago", "60"}});
    ASSERT_TRUE(showsOfflinePlate());
    loop().advance(6 + 9 + 9);
    ASSERT_TRUE(phone.journalHas("mon_stall_giveup"));
    EXPECT_TRUE(screen->playerView()->isHidden());
    EXPECT_FALSE(showsWaitingText());
    EXPECT_FALSE(spinner()->isAnimating());
    EXPECT_TRUE(screen->reconnectBtn()->isHidden());
    EXPECT_FALSE(views::isShown(*panelReconnectButton()));
    const auto stops = stopsKeepingPicture();
    loop().advance(30);
    EXPECT_EQ(stopsKeepingPicture(), stops) << "no recovery under the plate";

    // The plate goes: the hidden picture that once played comes back and is watched: 6 s later
    // recovery restarts it.
    pushRecord({{"online", "1"}});
    ASSERT_FALSE(showsOfflinePlate());
    EXPECT_FALSE(screen->playerView()->isHidden());
    loop().advance(6);
    EXPECT_EQ(stopsKeepingPicture(), stops + 1);
}

TEST_F(WatchVCStallTest, TheCameraInBackgroundPlateFreezesTheLadder) {
    openLiveThenStall();
    pushState({{"online", 1}, {"bg", 1}});
    ASSERT_TRUE(showsBackgroundPlate());
    loop().advance(6);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    emit(media::kRtmpPlayerBuffering);
    loop().advance(30);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    EXPECT_EQ(stopsKeepingPicture(), 0u);
}

TEST_F(WatchVCStallTest, AWaitingStateWithoutReconnectNeverHidesShownButtons) {
    openAndGiveUp();
    ASSERT_TRUE(givenUp());
    // The player goes on trying: each of its events puts up the waiting state again.
    emit(media::kRtmpPlayerBuffering);
    EXPECT_FALSE(screen->reconnectBtn()->isHidden());
    EXPECT_TRUE(views::isShown(*panelReconnectButton()));
}

TEST_F(WatchVCStallTest, ThePanelEndsAtTheBottomSafeEdgeRaisedOrNot) {
    openScreen();
    const auto& panel = *panelView();
    EXPECT_EQ(panel.frame(), (ui::Rect{0, 700, 390, 110}));
    ASSERT_TRUE(bottomFiller());
    EXPECT_EQ(bottomFiller()->frame(), (ui::Rect{0, 810, 390, 100}));
    EXPECT_EQ(screen->moveBottomViewButton()->frame(), (ui::Rect{183, 15, 25, 15}));

    press(screen->moveBottomViewButton());
    // Something faded the panel; the live picture's arrival lays the chrome out again.
    panelView()->setAlpha(0.5);
    playLive();
    EXPECT_EQ(panel.frame(), (ui::Rect{0, 570, 390, 240}));
    EXPECT_EQ(bottomFiller()->frame(), (ui::Rect{0, 810, 390, 100}));
    EXPECT_DOUBLE_EQ(panel.alpha(), 1);
    EXPECT_TRUE(phone.journalHas("mon_panel_unhide"));
}

TEST_F(WatchVCStallTest, TheLayerOrderIsRestoredWhenThePictureCoversThePanels) {
    openScreen();
    const auto fixes = [this] {
        const auto events = phone.journal();
        return std::count(events.begin(), events.end(), "mon_panel_zfix");
    };
    const auto fixesBefore = fixes();
    auto root = screen->view();
    root->bringSubviewToFront(screen->playerView());
    // The live picture's arrival puts the layers back in order.
    playLive();
    EXPECT_EQ(fixes(), fixesBefore + 1);
    const auto& subviews = root->subviews();
    const auto at = [&](const std::shared_ptr<ui::View>& view) {
        return std::find(subviews.begin(), subviews.end(), view) - subviews.begin();
    };
    EXPECT_LT(at(screen->playerView()), at(headerView()));
    EXPECT_LT(at(headerView()), at(panelView()));
    EXPECT_LT(at(screen->playerView()), at(screen->reconnectBtn()));
}

}  // namespace
