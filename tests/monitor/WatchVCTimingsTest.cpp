// The monitor screen's timers as one table per transport: each row arms a timer and checks that
// it has not fired 0.1 s before its seconds and has fired at them.
#include <cstddef>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/widgets/AllowSettings.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "core/QZUserSettingsManager.h"
#include "tests/monitor/WatchVCRtcFixture.h"
#include "tests/monitor/WatchVCTimerRows.h"
#include "tests/support/Press.h"

namespace {

// Each test starts with quietPushGate() after the base SetUp, so every row below begins from the
// same gated state.
class WatchVCTimingsTest : public WatchVCTest {
public:
    using Row = WatchVCTimerRow<WatchVCTimingsTest>;

    void SetUp() override {
        WatchVCTest::SetUp();
        quietPushGate();
    }

    // A live RTMP picture that stalls 10 s later; the deadline's restart follows 6 s after.
    void stallUntilFirstRestart() {
        // Each call opens a fresh screen, so a row can run this once for its early check and once
        // more for its on-time check.
        openScreen();
        playLive();
        loop().advance(10);
        // The reconnecting event after 10 s of live picture arms the 6 s deadline, and the assert
        // proves its first restart ran, so a row's clock starts at that restart.
        emit(media::kRtmpPlayerReconnecting);
        loop().advance(6);
        ASSERT_TRUE(phone.journalHas("mon_stall_recover_1"));
    }
    // Restarts stop the player keeping its last picture on screen.
    size_t stopsKeepingPicture() const {
        size_t count = 0;
        // Only stops with clearPicture false count: stops {clear, keep, keep} give 2.
        for (const auto& stop : player->stops) count += stop.clearPicture ? 0 : 1;
        return count;
    }

    // Baselines pass from a row's arm step to its fired check, because the two lambdas share
    // nothing but the fixture.
    size_t startsBefore = 0;
    int64_t ticksBefore = 0;
};

TEST_F(WatchVCTimingsTest, RtmpScreenTimersFireAtTheirSeconds) {
    // An online record that asks for a restart, used by both kick rows; the lambdas capture it by
    // reference, so it must outlive the table.
    const nlohmann::json kick = {{"online", "1"}, {"restart", "1"}};
    const Row rows[] = {
        {"stall re-check after a restart", 9,
         [](WatchVCTimingsTest& t) { t.stallUntilFirstRestart(); },
         [](WatchVCTimingsTest& t) { return t.phone.journalHas("mon_stall_recover_2"); }},
        {"player start after a stall restart", 1,
         [](WatchVCTimingsTest& t) {
             t.stallUntilFirstRestart();
             // The baseline is taken after the first restart, so only the start that follows it 1
             // s later counts.
             t.startsBefore = t.player->startCount();
         },
         [](WatchVCTimingsTest& t) { return t.player->startCount() == t.startsBefore + 1; }},
        {"player start after a restart kick", 2,
         [&kick](WatchVCTimingsTest& t) {
             t.openScreen();
             t.playLive();
             t.startsBefore = t.player->startCount();
             t.pushRecord(kick);
             // The kick stops the player once while keeping its picture, which shows the kick was
             // taken before the clock runs.
             ASSERT_EQ(t.stopsKeepingPicture(), 1u);
         },
         [](WatchVCTimingsTest& t) { return t.player->startCount() == t.startsBefore + 1; }},
        {"next restart kick", 8,
         [&kick](WatchVCTimingsTest& t) {
             t.openScreen();
             t.playLive();
             t.pushRecord(kick);
             ASSERT_EQ(t.stopsKeepingPicture(), 1u);
         },
         [&kick](WatchVCTimingsTest& t) {
             // The second kick is taken only once the first is 8 s old: at 7.9 s the count stays
             // at 1, and at 8 s it becomes 2.
             t.pushRecord(kick);
             return t.stopsKeepingPicture() == 2u;
         }},
        {"info poll tick", 10,
         [](WatchVCTimingsTest& t) {
             // The settings are written before openScreen, so the 10 s poll is armed as the screen
             // opens and its first tick is the one counted.
             QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
             QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(10);
             t.openScreen();
             t.ticksBefore = WatchCameraState::pollTicks();
         },
         [](WatchVCTimingsTest& t) { return WatchCameraState::pollTicks() == t.ticksBefore + 1; }},
        {"command button enabled again", 1.0,
         [](WatchVCTimingsTest& t) {
             t.openScreen();
             t.openPanel();
             // The press disables the HD button, and the row expects it back exactly 1 s later.
             press(t.hdButton());
             t.loop().runUntilIdle();
             ASSERT_TRUE(t.phone.journalHas("mon_btn_hd"));
         },
         [](WatchVCTimingsTest& t) { return t.hdButton()->isEnabled(); }},
    };
    expectTimersFireAtTheirSeconds<WatchVCTimingsTest>(*this, rows);
}

// The record's quality level is ignored while the person's own change is 3 s old or younger.
TEST_F(WatchVCTimingsTest, TheRecordsQualityLevelCountsOnlyMoreThanThreeSecondsAfterAChange) {
    openScreen();
    // The person's own quality change starts the 3 s window here.
    stepQualityOverWhep();
    ASSERT_EQ(hdButton()->title(), "HD");
    loop().advance(3);
    // At 3 s the record still falls inside the window, so the title stays HD.
    pushRecord({{"hd_level", "2"}});
    EXPECT_EQ(hdButton()->title(), "HD");
    loop().advance(0.1);
    // At 3.1 s the same record counts and turns the title to SD.
    pushRecord({{"hd_level", "2"}});
    EXPECT_EQ(hdButton()->title(), "SD");
}

class WatchVCWhepTimingsTest : public WatchVCRtcTest {
public:
    using Row = WatchVCTimerRow<WatchVCWhepTimingsTest>;
};

TEST_F(WatchVCWhepTimingsTest, WhepScreenTimersFireAtTheirSeconds) {
    const Row rows[] = {
        {"session start after a restart the camera asks for", 1,
         [](WatchVCWhepTimingsTest& t) {
             // The answer is set up before the screen opens, so the session that follows the
             // restart can be answered.
             t.answerWhep();
             t.openScreen();
             t.pushRecord({{"restart", "1"}});
             // The restart record closes the session at once; the row expects a new one 1 s later.
             ASSERT_FALSE(t.sessionOpen());
         },
         [](WatchVCWhepTimingsTest& t) { return t.sessionOpen(); }},
        // Ticks every 2 s; the tick that sees a frame 4 s old arms the 6 s stall deadline.
        {"restart of a picture without frames", 4 + 6,
         [](WatchVCWhepTimingsTest& t) {
             t.answerWhep();
             t.openScreen();
             t.deliverFrame();
         },
         [](WatchVCWhepTimingsTest& t) { return t.phone.journalHas("mon_stall_recover_1"); }},
        {"stall deadline after a failure before any picture", 6,
         [](WatchVCWhepTimingsTest& t) {
             // With WHEP refused, the screen falls back at open, as the assert shows, and the 6 s
             // deadline for a picture that never came starts there.
             t.refuseWhep();
             t.openScreen();
             ASSERT_TRUE(t.phone.journalHas("mon_whep_fallback"));
         },
         [](WatchVCWhepTimingsTest& t) { return t.phone.journalHas("mon_stall_nostream"); }},
    };
    expectTimersFireAtTheirSeconds<WatchVCWhepTimingsTest>(*this, rows);
}

}  // namespace
