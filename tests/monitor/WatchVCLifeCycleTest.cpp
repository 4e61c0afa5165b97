// Construction, appearance, covering by another screen, and the one teardown when the monitor
// leaves the navigation stack.
#include <gtest/gtest.h>

#include "core/DefaultsKeys.h"
#include "platform/base/Clock.h"
#include "platform/system/Device.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/Press.h"

namespace {

class WatchVCLifeCycleTest : public WatchVCTest {
protected:
    // Stores the logged-in flag and the user ID in the standard defaults, where the screen reads
    // them when it opens: the camera-link test's first opening runs without them and logs a skip
    // with an empty userID.
    void signIn(const std::string& userID) {
        auto& defaults = base::UserDefaults::standard();
        defaults.setBool(true, DefaultsKey::kUserLoggedIn);
        defaults.setString(userID, DefaultsKey::kUserID);
    }
};

// The player is expected with a 500 ms buffer and the same maximum, 4000 ms before an automatic
// reconnect, no connect wait and sound on, reading kRtmpBase, a slash and the eight-character
// code.
TEST_F(WatchVCLifeCycleTest, ConstructionConfiguresThePlayerLinksTheCodeAndStartsMqttWaiting) {
    signIn("u-17");
    openScreen();

    EXPECT_TRUE(player->hasDelegate());
    EXPECT_EQ(player->contentMode, 1);
    EXPECT_EQ(player->bufferTimeMs, 500);
    EXPECT_EQ(player->maxBufferTimeMs, 500);
    EXPECT_EQ(player->autoReconnectWaitMs, 4000);
    EXPECT_EQ(player->connectWaitMs, 0);
    EXPECT_TRUE(player->audioEnabled);
    EXPECT_EQ(player->inputAddress(), std::string(kRtmpBase) + "/ABCD2345");
    EXPECT_TRUE(player->isRunning());

    const auto links = http->requestsTo("add_translation.php");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].method, "POST");
    // Copying the form fields into a map compares them without regard to order; the name field
    // must be sent, but empty.
    const std::map<std::string, std::string> fields(links[0].formFields.begin(), links[0].formFields.end());
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"user_id", "u-17"}, {"translation_id", "ABCD2345"}, {"name", ""}}));

    // The shared MQTT client must be running for this code as a viewer, not as a camera.
    auto mqtt = QZMqttSync::shared();
    EXPECT_TRUE(mqtt->isRunning());
    EXPECT_EQ(mqtt->code(), "ABCD2345");
    EXPECT_FALSE(mqtt->isCamera());

    // Until a picture arrives the screen waits: the text and spinner show, both Reconnect buttons
    // stay hidden, and the screen's own button already carries its title.
    EXPECT_TRUE(phone.showsText("Please wait"));
    EXPECT_TRUE(spinner()->isAnimating());
    EXPECT_TRUE(screen->reconnectBtn()->isHidden());
    EXPECT_FALSE(views::isShown(*panelReconnectButton()));
    EXPECT_EQ(screen->reconnectBtn()->title(), "Reconnect");
    EXPECT_EQ(screen->playerView()->tag(), 234);
    EXPECT_GE(headerView()->frame().size.height, 102);
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(phone.journalHas("mon_transport_rtmp"));
    // The ready line is matched as one whole string, so a change in any of its parts fails here.
    EXPECT_TRUE(phone.journalHas("mon_screen_ready_w1_p0_y700_h110"));
}

// Two openings: without a signed-in user no request goes out, only a log line; with one, a 500
// answer is logged, yet the screen still takes camera records, so a failed link does not stop
// watching.
TEST_F(WatchVCLifeCycleTest, TheCameraLinkNeedsAUserAndIsOnlyLogged) {
    openScreen();
    EXPECT_TRUE(http->requestsTo("add_translation.php").empty());
    EXPECT_TRUE(phone.logHas("[link] skip (userID= code=ABCD2345)"));

    signIn("u-17");
    http->respond("add_translation.php", {.statusCode = 500, .body = "no"});
    openScreen();
    EXPECT_EQ(http->requestsTo("add_translation.php").size(), 1u);
    EXPECT_TRUE(phone.logHas("[link] POST user_id=u-17 translation_id=ABCD2345"));
    bool failureLogged = false;
    // The text after error= is not fixed, so each log line is checked only for the prefix that
    // carries the status.
    for (const auto& line : phone.logLines()) failureLogged |= line.starts_with("[link] FAILURE status=500 error=");
    EXPECT_TRUE(failureLogged);
    EXPECT_TRUE(answersCameraRecords(*screen));
}

TEST_F(WatchVCLifeCycleTest, OnlyEightLettersAndDigitsAreWatched) {
    struct Case {
        const char* given;
        const char* watched;  // null: refused
    } cases[] = {
        {"abcd2345", "ABCD2345"},
        {"ABCD234", nullptr},
        {"ABCD-234", nullptr},
        {"../ABCD2", nullptr},
        {"ABCD2345/x", nullptr},
        {"", nullptr},
    };
    signIn("u-17");
    // Each case clears the recorded requests and stops the shared MQTT client first, so the
    // refused branch can require no requests at all and a client that is not running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        http->clear();
        QZMqttSync::shared()->stop();
        openScreen(c.given);
        if (c.watched) {
            // An accepted code is upper-cased and the same form reaches the info query, the player
            // address and the MQTT client: abcd2345 becomes ABCD2345 in all three.
            EXPECT_EQ(http->requestsTo("get_info.php").front().query()["code"], c.watched);
            EXPECT_EQ(player->inputAddress(), std::string(kRtmpBase) + "/" + c.watched);
            EXPECT_EQ(QZMqttSync::shared()->code(), c.watched);
        } else {
            // A refused code is logged exactly as given, inside quotes, and nothing is started;
            // the back button must still take the screen off the top within one second.
            EXPECT_TRUE(phone.logHas(std::string("[monitor] refused connect code \"") + c.given + "\""));
            EXPECT_TRUE(phone.journalHas("mon_code_refused"));
            EXPECT_EQ(player->startCount(), 0u);
            EXPECT_TRUE(player->addressesSet.empty());
            EXPECT_FALSE(QZMqttSync::shared()->isRunning());
            EXPECT_TRUE(http->requests().empty());
            ASSERT_TRUE(screen->backButton());
            press(screen->backButton());
            loop().advance(1);
            EXPECT_NE(navigation->topViewController(), screen);
        }
        // Back to the root, so the next case opens its screen from the same stack.
        navigation->popToRootViewController(false);
    }
}

// The table pins the exception: 14.0 and 14.1 poll with the setting off, 14.2 does not, and on the
// other versions the setting decides.
TEST_F(WatchVCLifeCycleTest, TheInfoPollFollowsTheSettingExceptOnEarlyFourteen) {
    struct Case {
        const char* systemVersion;
        bool setting;
        bool polls;
    } cases[] = {
        {"14.0", false, true}, {"14.1", false, true}, {"14.2", false, false},
        {"16.4", false, false}, {"16.4", true, true},  {"13.7", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.systemVersion) + (c.setting ? " on" : " off"));
        sys::Device::current().setSystemVersion(c.systemVersion);
        QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(c.setting);
        QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(10);
        openScreen();
        const auto queries = infoQueries();
        // Counts are relative to the queries made while opening: with 10 s set, 9.9 s adds none,
        // the tenth second one and the twentieth another, so an opening that made one query reads
        // 1, 2, 3 when polling and 1, 1, 1 when not.
        loop().advance(9.9);
        EXPECT_EQ(infoQueries(), queries);
        loop().advance(0.1);
        EXPECT_EQ(infoQueries(), queries + (c.polls ? 1 : 0));
        loop().advance(10);
        EXPECT_EQ(infoQueries(), queries + (c.polls ? 2 : 0)) << "every 10 s";
        navigation->popToRootViewController(false);
    }
    // Restores the system version, so later tests do not run as the last case's system.
    sys::Device::current().resetForTesting();
}

TEST_F(WatchVCLifeCycleTest, TheStoredQualityLevelIsReadWithinTheThreeLevels) {
    // The HD button steps the level it read: SD to HD to FHD and back to SD.
    const struct {
        int64_t stored;
        const char* nextLevel;
    } cases[] = {{0, "2"}, {1, "0"}, {2, "1"}, {-3, "2"}, {7, "1"}};
    quietPushGate();
    // With 0 FHD, 1 HD and 2 SD, as the toggle test shows, 0 sends 2, 1 sends 0 and 2 sends 1; a
    // stored -3 sends 2 as 0 would, and 7 sends 1 as 2 would, so out-of-range values act as the
    // nearest end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        base::UserDefaults::standard().setInteger(c.stored, "qzQualityLevel");
        openScreen();
        stepQualityOverWhep();
        const auto sent = http->requestsTo("send_hd.php");
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().query().at("level"), c.nextLevel);
        navigation->popToRootViewController(false);
        loop().advance(2);
    }
}

// A screen pushed on top stops the player with the picture cleared and gives the idle timer back,
// while MQTT, the info poll and the camera records go on; popping it starts the player exactly
// once more.
TEST_F(WatchVCLifeCycleTest, ACoveringScreenStopsTheVideoButNotMqttAndTheReturnStartsItAgain) {
    QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
    QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(10);
    openScreen();
    playLive();
    const auto startsBefore = player->startCount();

    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    loop().runUntilIdle();
    // Asserted first because stops.back() on an empty vector is undefined.
    ASSERT_FALSE(player->stops.empty());
    EXPECT_TRUE(player->stops.back().clearPicture);
    EXPECT_FALSE(player->isRunning());
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    EXPECT_TRUE(QZMqttSync::shared()->isRunning());
    const auto queries = infoQueries();
    loop().advance(10);
    EXPECT_EQ(infoQueries(), queries + 1) << "the poll goes on";
    EXPECT_TRUE(answersCameraRecords(*screen));

    navigation->popViewController(false);
    loop().runUntilIdle();
    EXPECT_EQ(player->startCount(), startsBefore + 1);
    EXPECT_TRUE(player->isRunning());
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
}

// Whatever takes the screen off the stack tears it down once: the video, the poll, the
// observers and the MQTT client it started.
TEST_F(WatchVCLifeCycleTest, LeavingTheStackTearsTheScreenDownWhateverRemovedIt) {
    // Each way of leaving runs against a new screen that is playing and has just reported
    // buffering, so a stall recovery would still be due if any timer or observer outlived the
    // teardown.
    struct Case {
        const char* name;
        std::function<void(WatchVCLifeCycleTest&)> leave;
    } cases[] = {
        {"back button", [](WatchVCLifeCycleTest& t) { press(t.screen->backButton()); }},
        {"return to root", [](WatchVCLifeCycleTest& t) { t.navigation->popToRootViewController(false); }},
        {"stack replaced", [](WatchVCLifeCycleTest& t) { t.navigation->setViewControllers({t.phone.root}, false); }},
    };
    QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
    QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScreen();
        playLive();
        emit(media::kRtmpPlayerBuffering);

        c.leave(*this);
        loop().advance(1);
        // Counted after the 1 s advance, so requests made during the teardown itself are not held
        // against it; the 20 s that follow span two poll intervals and must add none.
        const auto queries = infoQueries();

        EXPECT_EQ(navigation->topViewController(), phone.root);
        EXPECT_FALSE(answersCameraRecords(*screen));
        EXPECT_FALSE(QZMqttSync::shared()->isRunning());
        loop().advance(20);
        EXPECT_EQ(infoQueries(), queries) << "the poll ended";
        EXPECT_FALSE(player->isRunning());
        EXPECT_FALSE(player->audioEnabled);
        EXPECT_TRUE(player->stops.back().clearPicture);

        // No observer is left: the return from the background starts nothing.
        const auto starts = player->startCount();
        ui::Application::shared().enterBackground();
        ui::Application::shared().becomeActive();
        loop().advance(30);
        EXPECT_EQ(player->startCount(), starts);
        EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    }
}

// Two screens for one code: the MQTT client is left to the one that started it last, so taking the
// first off the stack, or releasing it and a screen never pushed, leaves the client running, and
// only the second's back button stops it.
TEST_F(WatchVCLifeCycleTest, ALeavingScreenLeavesMqttToTheScreenThatStartedItSince) {
    auto first = openScreen();
    auto second = openScreen();  // a reconnect or a push opened the same camera again

    navigation->setViewControllers({phone.root, second}, false);
    loop().runUntilIdle();
    EXPECT_FALSE(answersCameraRecords(*first));
    EXPECT_TRUE(QZMqttSync::shared()->isRunning());
    EXPECT_EQ(QZMqttSync::shared()->code(), kCode);

    // Nor does a screen that is released without leaving the stack.
    auto unpushed = std::make_shared<WatchVC>();
    unpushed.reset();
    first.reset();
    EXPECT_TRUE(QZMqttSync::shared()->isRunning());

    press(second->backButton());
    loop().advance(1);
    EXPECT_FALSE(QZMqttSync::shared()->isRunning());
}

// A camera known offline and last seen 125 s ago opens on the offline plate showing 2 minutes;
// with the online state unknown the screen waits on the spinner instead.
TEST_F(WatchVCLifeCycleTest, ACameraListedOfflineOpensOnTheOfflinePlateAnUnknownOneWaiting) {
    openScreen(kCode, [](WatchVC& screen) {
        screen.setQzKnownOnline(false);
        screen.setQzKnownAgo(125);
    });
    EXPECT_TRUE(screen->qzOfflinePlate());
    EXPECT_EQ(lastSeenShown(), "Last seen 2 minutes ago");

    openScreen(kCode, [](WatchVC& screen) { screen.setQzKnownOnline(std::nullopt); });
    EXPECT_FALSE(screen->qzOfflinePlate());
    EXPECT_TRUE(spinner()->isAnimating());
}

// Before any record the HD button reads HD on a clear background; a record with hd=1 turns it into
// SD, white at 0.9 with a black title.
TEST_F(WatchVCLifeCycleTest, ToggleLooksAndTheHdButton) {
    openScreen();
    auto& hd = *hdButton();
    EXPECT_EQ(hd.title(), "HD");
    EXPECT_EQ(hd.backgroundColor(), ui::Color::clear());

    pushRecord({{"online", "1"}, {"hd", "1"}});
    EXPECT_EQ(hd.title(), "SD");
    EXPECT_EQ(hd.backgroundColor(), ui::Color::white(1, 0.9));
    EXPECT_EQ(hd.titleColor(), ui::Color::black());

    // Under WebRTC the button shows the quality level instead.
    playOverWhep();
    ASSERT_TRUE(screen->qzUseWebRtc());
    // Under WebRTC the title follows hd_level, not hd: 0 FHD, 1 HD, 2 SD, and only the first two
    // show the white background.
    for (auto [level, title, on] : {std::tuple{0, "FHD", true}, {1, "HD", true}, {2, "SD", false}}) {
        pushRecord({{"online", "1"}, {"hd", "0"}, {"hd_level", std::to_string(level)}});
        EXPECT_EQ(hd.title(), title);
        EXPECT_EQ(hd.backgroundColor() == ui::Color::white(1, 0.9), on);
    }

    // The front camera has no torch: a torch the record says is on shows dimmed and off.
    pushRecord({{"online", "1"}, {"camera", "1"}, {"torch", "1"}});
    ASSERT_TRUE(isOn(iconButton("change_camera")));
    EXPECT_DOUBLE_EQ(iconButton("torch")->alpha(), 0.35);
    EXPECT_EQ(iconButton("torch")->backgroundColor(), ui::Color::clear());
    // Back on the rear camera, the torch returns to full opacity.
    pushRecord({{"online", "1"}, {"camera", "0"}});
    ASSERT_FALSE(isOn(iconButton("change_camera")));
    EXPECT_DOUBLE_EQ(iconButton("torch")->alpha(), 1.0);
}

}  // namespace
