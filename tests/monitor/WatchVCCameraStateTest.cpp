// The camera's record on the monitor (info query, poll, MQTT) and the camera's MQTT state: what
// each field drives, the offline rule, the quality guard, the restart kick and the stream bases.
#include <gtest/gtest.h>

#include "core/link/LinkNotifications.h"
#include "core/link/StreamEndpoints.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MonitorKeys.h"
#include "monitor/MotionSettings.h"
#include "platform/ui/Storyboard.h"
#include "platform/base/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/monitor/WatchVCFixture.h"

namespace {

using nlohmann::json;

// Extends the screen fixture with ways to feed the camera's record, either as the fake server's
// answer to get_info.php or as an MQTT info notification, plus the poll's settings and readers of
// the queries sent.
class WatchVCCameraStateTest : public WatchVCTest {
protected:
    // The answer shape the tests treat as carrying a record: code "0" and a data array holding the
    // one record.
    static json reply(const json& record) { return {{"code", "0"}, {"data", json::array({record})}}; }

    void answerInfo(const json& body) { http->respond("get_info.php", {.body = body.dump()}); }

    void pushInfo(const json& data) {
        // The payload goes under "data", as the MQTT path delivers it; running the loop to idle
        // lets the screen apply it before the test looks.
        base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttInfo, nullptr, {{"data", data}});
        loop().runUntilIdle();
    }
    // The service's record is fetched again on the poll's every tick (MQTT never connects here).
    static void pollEvery(int seconds) {
        // Both settings are needed: the switch turns the timed poll on and the seconds set its
        // period, so advancing the clock by that period gives one tick.
        QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
        QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(seconds);
    }
    // The queries of the camera's record, in order, and those that report a WebRTC failure.
    std::vector<std::map<std::string, std::string>> infoQueryFields() const {
        std::vector<std::map<std::string, std::string>> found;
        // The query maps come in request order, so back() is the latest query.
        for (const auto& request : http->requestsTo("get_info.php")) found.push_back(request.query());
        return found;
    }
    std::vector<std::map<std::string, std::string>> distressQueries() const {
        auto found = infoQueryFields();
        std::erase_if(found, [](const auto& query) { return !query.contains("app_webrtc_fail"); });
        return found;
    }
    // The settings screens the panel's buttons open, as the storyboard makes them, with the
    // values the screen hands them.
    void openScreenWithSettings() {
        auto board = std::make_shared<ui::Storyboard>("MonitorTest");
        for (const char* segue : {"motionSettings", "audioMotionSettings"}) {
            // Both detection buttons lead to a MotionSettings; the factory keeps what it made in
            // the fixture so the test can read the values the screen handed over.
            board->registerSegue(WatchVC::kStoryboardIdentifier, segue, {.destinationFactory = [this] {
                                     motion = std::make_shared<MotionSettings>();
                                     return motion;
                                 }});
        }
        board->registerSegue(WatchVC::kStoryboardIdentifier, "brightnessSettings", {.destinationFactory = [this] {
                                 brightness = std::make_shared<BrightnessSettings>();
                                 return brightness;
                             }});
        openScreen(kCode, [&](WatchVC& screen) { screen.setStoryboard(board, WatchVC::kStoryboardIdentifier); });
    }
    // The person presses a panel button; the permission gate answers from its own thread.
    template <class Screen>
    bool pressForSettings(const std::shared_ptr<ui::Button>& button, const std::shared_ptr<Screen>& opened) {
        pressInPanel(button);
        // The settings screen is made only after the permission answer arrives from another
        // thread, so the loop runs until the fixture holds it, with a limit of 5; false means it
        // never came.
        return loop().runUntil([&] { return opened != nullptr; }, 5);
    }
    std::shared_ptr<MotionSettings> motion;
    std::shared_ptr<BrightnessSettings> brightness;
    // The restart kick stops the player while keeping its picture, whereas a base change clears
    // it, so this count tells kicks apart from other stops.
    size_t stopsKeepingPicture() const {
        size_t count = 0;
        for (const auto& stop : player->stops) count += stop.clearPicture ? 0 : 1;
        return count;
    }
};

// Every switch is on, all given as text. The fractions test truncation: bright_level 3.7 opens the
// slider at 3 and bat_level 43.4 shows as 43 %. hd_level "0" is shown as SD, videoMotion "0"
// leaves the motion button off, and autorecord_video 1 with autorecord_audio 0 set the server
// recording in the motion settings.
const json kBusyCamera = {
    {"online", "1"},        {"last_online_ago", "0"}, {"night_mode", "1"},   {"bright_level", "3.7"},
    {"bat_level", "43.4"},  {"camera", "1"},          {"torch", "1"},        {"is_charging", "1"},
    {"restart", "0"},       {"network_type", "LTE"},  {"locked", "1"},       {"hd", "1"},
    {"hd_level", "0"},      {"is_recording", "1"},    {"audioMotion", "1"},  {"videoMotion", "0"},
    {"autorecord_video", "1"}, {"autorecord_audio", "0"}, {"title", "Porch"}};

TEST_F(WatchVCCameraStateTest, TheFirstQueryAsksForTheMonitorsViewOfTheCode) {
    openScreen();
    const auto queries = http->requestsTo("get_info.php");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].method, "GET");
    // Only the code and the monitor role are asked for; without the WebRTC stack the query
    // advertises no capability.
    EXPECT_EQ(queries[0].query(), (std::map<std::string, std::string>{{"code", kCode}, {"app_role", "mon"}}))
        << "no WebRTC capability without the stack";
}

TEST_F(WatchVCCameraStateTest, ARecordDrivesTheControlsHeaderAndStoredState) {
    answerInfo(reply(kBusyCamera));
    openScreenWithSettings();

    EXPECT_TRUE(isOn(iconButton("night_mode")));
    EXPECT_TRUE(isOn(iconButton("change_camera")));
    // The record keeps the torch on, but with the front camera in use the torch button is dimmed
    // to 0.35 and drawn off.
    EXPECT_DOUBLE_EQ(iconButton("torch")->alpha(), 0.35) << "no torch on the front camera";
    EXPECT_FALSE(isOn(iconButton("torch")));
    EXPECT_TRUE(isOn(screen->lockButton()));
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_TRUE(isOn(hdButton()));
    // The record's level 0 is also written to the user defaults.
    EXPECT_EQ(base::UserDefaults::standard().integerForKey("qzQualityLevel"), 0);
    EXPECT_TRUE(isOn(screen->soundDetectorButton()));
    EXPECT_FALSE(isOn(screen->motionButton()));
    EXPECT_TRUE(views::isShown(*recordingDot()));
    EXPECT_TRUE(phone.showsText("REC"));
    // The header shows the network type, then the battery truncated from 43.4 to 43, then a
    // percent sign and a space.
    EXPECT_EQ(screen->batteryValue()->text(), "LTE | 43% ");
    EXPECT_DOUBLE_EQ(chargingMark()->alpha(), 1);
    EXPECT_TRUE(phone.journalHas("mon_status_line_shown_info"));
    bool chargingAnimated = false;
    // The charging mark counts as animated when a recent 1-second animation touched it.
    for (const auto& record : ui::AnimationLog::recent()) {
        chargingAnimated |= record.duration == 1.0 && record.touched(*chargingMark());
    }
    EXPECT_TRUE(chargingAnimated);

    // The settings screens open on the record's values: the brightness level cut to a whole
    // number, recording on the server for motion but not for sound.
    ASSERT_TRUE(pressForSettings(screen->brightButton(), brightness));
    EXPECT_EQ(brightness->sliderValue(), 3.0f);
    navigation->popToViewController(screen, false);
    ASSERT_TRUE(pressForSettings(screen->motionButton(), motion));
    EXPECT_TRUE(motion->autoVideoOnServer());
    EXPECT_FALSE(motion->autoAudioOnServer());
    navigation->popToViewController(screen, false);

    // The torch the record keeps on shows once the camera is the rear one.
    json rear = kBusyCamera;
    rear["camera"] = "0";
    // Only the camera changes, to the rear one; the torch the record already held is then shown at
    // full alpha and on.
    pushInfo(json::array({rear}));
    EXPECT_DOUBLE_EQ(iconButton("torch")->alpha(), 1);
    EXPECT_TRUE(isOn(iconButton("torch")));
    EXPECT_FALSE(isOn(iconButton("change_camera")));
}

// A camera on a machine without a battery: its record carries no level (or an older camera's
// -100) and its MQTT state none; the header reads 0 %, as for a battery not known, never below.
TEST_F(WatchVCCameraStateTest, ACameraWithoutABatteryShowsNoNegativeLevel) {
    // An empty level and the old -100 both give the dash and a zero-width fill, and a later MQTT
    // state with no battery field leaves that header as it is.
    for (const char* level : {"", "-100"}) {
        SCOPED_TRACE(level);
        json record = kBusyCamera;
        record["bat_level"] = level;
        answerInfo(reply(record));
        openScreen();
        EXPECT_EQ(screen->batteryValue()->text(), "LTE | —% ");
        EXPECT_EQ(batteryFill()->frame().width(), 0);
        pushState({{"online", 1}, {"charging", 1}});
        EXPECT_EQ(screen->batteryValue()->text(), "LTE | —% ");
    }
}

// A record that says there is nothing ("data" empty) draws an idle camera; an answer that carries
// no record (not JSON, a refusal, no "data") or a malformed "data" changes nothing, so the next
// press toggles from the camera's real state.
TEST_F(WatchVCCameraStateTest, AnEmptyRecordDrawsAnIdleCameraAndAnAnswerWithoutOneChangesNothing) {
    // A 10 s poll, so each case below is fetched by exactly one tick.
    pollEvery(10);
    answerInfo(reply(kBusyCamera));
    openScreen();

    // A data array whose element is not an object, then data that is an object rather than an
    // array: neither reaches the switches.
    pushInfo(json::array({"not a record"}));
    EXPECT_TRUE(isOn(iconButton("night_mode")));
    pushInfo(json::object({{"night_mode", "0"}}));  // ignored before it reaches the reading
    EXPECT_TRUE(isOn(iconButton("night_mode")));

    const struct Case {
        const char* body;
        bool idle;
    } cases[] = {
        {"<html>busy</html>", false},
        {R"({"code":"1","status":"no such camera"})", false},
        {R"({"code":"1","status":"no such camera","data":[]})", false},
        {R"({"code":"0"})", false},
        {R"({"code":"0","data":null})", false},
        {R"({"code":"0","data":[]})", true},
    };
    // Each round first restores a busy camera through MQTT, with the chosen camera, then lets the
    // next poll tick fetch the case's body; only the last body, an empty data array, idles the
    // camera.
    for (const auto& c : cases) {
        // The torch shows only with the rear camera.
        for (const bool frontCamera : {true, false}) {
            SCOPED_TRACE(std::string(c.body) + (frontCamera ? ", front camera" : ", rear camera"));
            json busy = kBusyCamera;
            busy["camera"] = frontCamera ? "1" : "0";
            pushInfo(json::array({busy}));
            http->respond("get_info.php", {.body = c.body});
            const auto queries = infoQueries();
            loop().advance(10);
            // Exactly one more query per 10 s advance, so the drawn state comes from this body.
            ASSERT_EQ(infoQueries(), queries + 1);
            EXPECT_EQ(isOn(iconButton("night_mode")), !c.idle);
            EXPECT_EQ(isOn(screen->lockButton()), !c.idle);
            EXPECT_EQ(isOn(iconButton("torch")), !c.idle && !frontCamera);
            EXPECT_EQ(isOn(iconButton("change_camera")), !c.idle && frontCamera);
            // An idle camera shows HD, drawn off; the busy record's level 0 shows SD.
            EXPECT_EQ(hdButton()->title(), c.idle ? "HD" : "SD");
            EXPECT_EQ(isOn(hdButton()), !c.idle);
            EXPECT_EQ(views::isShown(*recordingDot()), !c.idle);
            EXPECT_EQ(phone.showsText("REC"), !c.idle);
            EXPECT_DOUBLE_EQ(chargingMark()->alpha(), c.idle ? 0 : 1);
            // Idling clears the switches but not detection, the stored quality level or the
            // header, whatever the body.
            EXPECT_TRUE(isOn(screen->soundDetectorButton())) << "detection is drawn from the stored values";
            EXPECT_EQ(base::UserDefaults::standard().integerForKey("qzQualityLevel"), 0) << "the quality level stays";
            EXPECT_EQ(screen->batteryValue()->text(), "LTE | 43% ") << "known header values stay";
        }
    }
}

TEST_F(WatchVCCameraStateTest, WithUnhealthyMqttEveryPollTickQueriesAndTheCountIsProcessWide) {
    QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
    QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(10);
    openScreen();
    const auto ticksBefore = WatchCameraState::pollTicks();
    const auto queriesBefore = infoQueries();
    loop().advance(30);
    // 30 s at a 10 s period is 3 ticks and 3 queries; pollTicks is process-wide, so the count
    // carries over to the next screen.
    EXPECT_EQ(WatchCameraState::pollTicks(), ticksBefore + 3);
    EXPECT_EQ(infoQueries(), queriesBefore + 3);

    // A new screen goes on counting where the last one stopped.
    navigation->popToRootViewController(false);
    openScreen();
    loop().advance(10);
    EXPECT_EQ(WatchCameraState::pollTicks(), ticksBefore + 4);
}

TEST_F(WatchVCCameraStateTest, AQueryThatHasNotAnsweredHoldsBackThePoll) {
    QZUserSettingsManager::sharedInstance().setUseUpdateInfoTimer(true);
    QZUserSettingsManager::sharedInstance().setUpdateInfoTimerSec(10);
    // A server that takes 25 s for every answer.
    http->respond("get_info.php", {.body = reply(kBusyCamera).dump(), .delay = 25});
    openScreen();
    const auto ticksBefore = WatchCameraState::pollTicks();
    EXPECT_EQ(infoQueries(), 1u);
    loop().advance(20);
    // With each answer taking 25 s, the ticks at 10 and 20 s are counted but send nothing while
    // the first query is out; the tick at 30 s sends the second.
    EXPECT_EQ(WatchCameraState::pollTicks(), ticksBefore + 2);
    EXPECT_EQ(infoQueries(), 1u) << "ticks 1 and 2 fall while the first query is out";
    loop().advance(10);
    EXPECT_EQ(infoQueries(), 2u) << "the answer came at 25 s; tick 3 goes out";
}

TEST_F(WatchVCCameraStateTest, ThePersonsQualityChangeWinsForThreeSeconds) {
    openScreen();
    // This press starts the window during which the screen prefers the person's level over a
    // record's.
    stepQualityOverWhep();
    ASSERT_EQ(hdButton()->title(), "HD") << "one step from SD, where a new phone starts";
    json record = kBusyCamera;
    record["hd_level"] = "2";

    // 2 s after the press the record's level 2 loses; at 4 s the same record wins, changes the
    // title and is stored.
    loop().advance(2);
    pushInfo(json::array({record}));
    EXPECT_EQ(hdButton()->title(), "HD");

    loop().advance(2);
    pushInfo(json::array({record}));
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_EQ(base::UserDefaults::standard().integerForKey("qzQualityLevel"), 2);

    record["hd_level"] = "0";
    pushInfo(json::array({record}));
    ASSERT_EQ(hdButton()->title(), "FHD");
    // A null level leaves both the title and the stored level as the last record set them.
    record["hd_level"] = nullptr;
    pushInfo(json::array({record}));
    EXPECT_EQ(hdButton()->title(), "FHD") << "no level, no change";
    EXPECT_EQ(base::UserDefaults::standard().integerForKey("qzQualityLevel"), 0);
}

TEST_F(WatchVCCameraStateTest, TheRestartKickRestartsRtmpAtMostEveryEightSeconds) {
    openScreen();
    playLive();
    json record = kBusyCamera;
    record["restart"] = 1;
    const auto starts = player->startCount();

    // A restart of exactly 1 stops the player while keeping its picture, and starts it again 2 s
    // later at the same base and code; 1.9 s is not yet enough.
    pushInfo(json::array({record}));
    EXPECT_EQ(stopsKeepingPicture(), 1u);
    EXPECT_TRUE(phone.journalHas("mon_restart_kick"));
    loop().advance(1.9);
    EXPECT_EQ(player->startCount(), starts);
    loop().advance(0.1);
    EXPECT_EQ(player->startCount(), starts + 1);
    EXPECT_EQ(player->startedAddresses.back(), std::string(kRtmpBase) + "/ABCD2345");

    // Kicks are spaced 8 s apart: a record at 6 s is ignored, and one at 8 s kicks again.
    loop().advance(4);  // 6 s after the kick
    pushInfo(json::array({record}));
    EXPECT_EQ(stopsKeepingPicture(), 1u);
    loop().advance(2);  // 8 s
    pushInfo(json::array({record}));
    EXPECT_EQ(stopsKeepingPicture(), 2u);

    // The text "2" is not 1, so even after 8 more seconds nothing kicks.
    record["restart"] = "2";
    loop().advance(8);
    pushInfo(json::array({record}));
    EXPECT_EQ(stopsKeepingPicture(), 2u) << "only exactly 1 kicks";
}

// The kick and its delayed start only play RTMP on a screen that shows it.
TEST_F(WatchVCCameraStateTest, TheRestartKickNeverPlaysOnALeftCoveredOrBackgroundScreen) {
    json record = kBusyCamera;
    record["restart"] = 1;
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"background", [] { ui::Application::shared().enterBackground(); }},
        {"covered", [this] { navigation->pushViewController(std::make_shared<ui::ViewController>(), false); }},
        {"left", [this] { navigation->popToRootViewController(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes the screen either before the kick arrives or right after it, within
        // the 2 s before the delayed start. No start may follow in the next 3 s, and a change made
        // before the kick prevents even the stop.
        for (const bool beforeTheKick : {true, false}) {
            openScreen();
            playLive();
            loop().advance(10);
            if (beforeTheKick) c.change();
            const auto starts = player->startCount();
            recordArrives(record);
            if (!beforeTheKick) c.change();
            loop().advance(3);
            EXPECT_EQ(player->startCount(), starts);
            if (beforeTheKick) {
                EXPECT_EQ(stopsKeepingPicture(), 0u);
            }
            // Back to the root and active again, so the next round opens a fresh screen in the
            // foreground.
            navigation->popToRootViewController(false);
            ui::Application::shared().becomeActive();
            loop().runUntilIdle();
        }
    }
}

TEST_F(WatchVCCameraStateTest, AChangedRtmpBaseRestartsThePlayerThere) {
    openScreen();
    json record = kBusyCamera;
    record["rtmp_base"] = "rtmp://edge.zorvik.localhost:1936/live";
    const auto starts = player->startCount();

    pushInfo(json::array({record}));
    EXPECT_TRUE(phone.journalHas("mon_rtmpbase_set"));
    // A new base restarts the player at once, clearing its picture, at the base plus the code.
    ASSERT_EQ(player->startCount(), starts + 1);
    EXPECT_TRUE(player->stops.back().clearPicture);
    EXPECT_EQ(player->startedAddresses.back(), "rtmp://edge.zorvik.localhost:1936/live/ABCD2345");

    pushInfo(json::array({record}));
    EXPECT_EQ(player->startCount(), starts + 1) << "the same base again changes nothing";

    // In the background, an empty base sets the stored one back to the default base, and the
    // player is not started.
    ui::Application::shared().enterBackground();
    loop().runUntilIdle();
    record["rtmp_base"] = "";
    pushInfo(json::array({record}));
    EXPECT_TRUE(phone.journalHas("mon_rtmpbase_clear"));
    EXPECT_EQ(qz_rtmp_base(), kRtmpBase);
    EXPECT_EQ(player->startCount(), starts + 1) << "nothing plays in the background";

    // A non-empty HLS base is stored and journaled.
    record["hls_base"] = "https://stream.zorvik.localhost/hls";
    pushInfo(json::array({record}));
    EXPECT_TRUE(phone.journalHas("mon_hlsbase_set"));
    EXPECT_EQ(qz_hls_base(), "https://stream.zorvik.localhost/hls");
}

TEST_F(WatchVCCameraStateTest, OfflineFlagYieldsToAVisiblyPlayingPictureButNotToRecovery) {
    openScreen();
    playLive();
    const json offline = {{"online", "0"}, {"last_online_ago", "600"}};

    // The picture is playing, so the offline flag alone hides nothing.
    pushInfo(json::array({offline}));
    EXPECT_FALSE(screen->qzOfflinePlate());
    EXPECT_FALSE(screen->playerView()->isHidden());

    // Once the player reports reconnecting, the same flag shows the plate, hides the player and
    // turns 600 s into 10 minutes.
    emit(media::kRtmpPlayerReconnecting);  // recovery: a stall deadline is pending
    pushInfo(json::array({offline}));
    ASSERT_TRUE(screen->qzOfflinePlate());
    EXPECT_EQ(lastSeenShown(), "Last seen 10 minutes ago");
    EXPECT_TRUE(screen->playerView()->isHidden());

    // Only the text "1" clears the plate; an empty string and the number 1 leave it in place.
    pushInfo(json::array({{{"online", ""}}}));
    EXPECT_TRUE(screen->qzOfflinePlate()) << "an empty flag says nothing";
    pushInfo(json::array({{{"online", 1}}}));
    EXPECT_TRUE(screen->qzOfflinePlate()) << "the flag counts only as text";
    pushInfo(json::array({{{"online", "1"}}}));
    EXPECT_FALSE(screen->qzOfflinePlate());
    EXPECT_TRUE(phone.journalHas("mon_offline_hidden"));
}

TEST_F(WatchVCCameraStateTest, TheOnlineCheckAfterAGiveUpAppliesOnlyTheOnlineFlag) {
    openScreen();
    json record = kBusyCamera;
    record["online"] = "0";
    record["last_online_ago"] = "3600";
    answerInfo(reply(record));
    const auto queries = infoQueries();

    // Nothing ever plays: the stall deadline gives up and checks whether the camera is online.
    emit(media::kRtmpPlayerError, "Connection refused");
    // An error followed by 6 s with no picture makes the stall deadline give up and send one
    // online query. From its answer only the flag and the last-seen time are applied, 3600 s shown
    // as 1 hour, so night mode and REC stay off.
    loop().advance(6);
    ASSERT_TRUE(phone.journalHas("mon_stall_nostream"));
    EXPECT_EQ(infoQueries(), queries + 1);
    ASSERT_TRUE(screen->qzOfflinePlate());
    EXPECT_EQ(lastSeenShown(), "Last seen 1 hour ago");
    EXPECT_FALSE(isOn(iconButton("night_mode"))) << "the rest of the record is not applied";
    EXPECT_FALSE(phone.showsText("REC"));
}

TEST_F(WatchVCCameraStateTest, AGiveUpUnderWebRtcReportsItsDistressOnce) {
    pollEvery(1);
    openScreen();
    offerWebRtcVideo();
    // A WHEP answer delayed 30 s makes the negotiation time out at 12.1 s; 6 s more without a
    // picture then make the deadline give up, counting one WHEP failure.
    answerWhep(30);  // the camera's WHEP endpoint answers too late
    steerTransport("webrtc");
    ASSERT_TRUE(screen->qzUseWebRtc());
    loop().advance(12.1);  // the negotiation fails with "timeout"...
    loop().advance(6);     // ...and the stall deadline gives up: nothing ever played
    ASSERT_TRUE(phone.journalHas("mon_stall_nostream"));
    ASSERT_EQ(screen->qzWhepFailCount(), 1);

    // The give-up's online check carries the distress; the next query does not.
    loop().advance(1);
    // Exactly one query carries the failure flag, reason timeout and one attempt, the latest query
    // does not, and exactly one metrics report names the same reason and attempts.
    ASSERT_EQ(distressQueries().size(), 1u);
    auto distress = distressQueries().front();
    EXPECT_EQ(distress["app_webrtc_fail"], "1");
    EXPECT_EQ(distress["reason"], "timeout");
    EXPECT_EQ(distress["attempts"], "1");
    EXPECT_FALSE(infoQueryFields().back().contains("app_webrtc_fail"));
    EXPECT_TRUE(phone.journalHas("mon_webrtc_distress_timeout"));
    size_t distressReports = 0;
    for (const auto& report : http->requestsTo("metrics_report.php")) {
        if (report.body.find("webrtc_fail") == std::string::npos) continue;
        ++distressReports;
        EXPECT_NE(report.body.find(R"({\"reason\":\"timeout\",\"attempts\":1})"), std::string::npos) << report.body;
    }
    EXPECT_EQ(distressReports, 1u);

    // Without a failure, or under RTMP, the query carries nothing of the sort.
    steerTransport("rtmp");
    // Steering to RTMP and then back to WebRTC, this time with a prompt WHEP answer, resets the
    // failure count to 0.
    ASSERT_FALSE(screen->qzUseWebRtc());
    const auto queriesUnderRtmp = infoQueryFields().size();
    loop().advance(1);
    ASSERT_GT(infoQueryFields().size(), queriesUnderRtmp);
    EXPECT_EQ(distressQueries().size(), 1u);
    answerWhep();
    steerTransport("webrtc");
    ASSERT_TRUE(screen->qzUseWebRtc());
    EXPECT_EQ(screen->qzWhepFailCount(), 0);
    const auto queriesUnderWebRtc = infoQueryFields().size();
    loop().advance(1);
    ASSERT_GT(infoQueryFields().size(), queriesUnderWebRtc);
    EXPECT_EQ(distressQueries().size(), 1u);

    // A give-up that no WHEP failure explains (a late event of the stopped RTMP player armed the
    // deadline) reports an unknown reason.
    emit(media::kRtmpPlayerError, "Connection refused");
    // The fail count goes back to 1 and a second distress query follows, again with one attempt.
    loop().advance(6);
    ASSERT_EQ(screen->qzWhepFailCount(), 1);
    ASSERT_EQ(distressQueries().size(), 2u);
    auto unexplained = distressQueries().back();
    EXPECT_EQ(unexplained["app_webrtc_fail"], "1");
    EXPECT_EQ(unexplained["reason"], "unknown");
    EXPECT_EQ(unexplained["attempts"], "1");
}

TEST_F(WatchVCCameraStateTest, TheCamerasMqttStateDrivesBatteryAndPlates) {
    answerInfo(reply(kBusyCamera));
    openScreen();

    // A numeric battery replaces the level while the record's network type stays; a battery given
    // as text is ignored.
    pushState({{"battery", 55}});
    EXPECT_EQ(screen->batteryValue()->text(), "LTE | 55% ") << "the record's network type stays";
    pushState({{"battery", "12"}});
    EXPECT_EQ(screen->batteryValue()->text(), "LTE | 55% ") << "a battery as text is ignored";

    // The background plate comes with online and bg. A state without an online field keeps it, and
    // online without bg takes it away.
    pushState({{"online", 1}, {"bg", 1}});
    ASSERT_TRUE(showsBackgroundPlate());
    pushState({{"battery", 60}});
    EXPECT_TRUE(showsBackgroundPlate()) << "no online field, no change of plates";
    pushState({{"online", 1}});
    EXPECT_FALSE(showsBackgroundPlate());
    EXPECT_FALSE(phone.journalHas("mon_stall_nostream"));
    // Clearing the background plate starts waiting for the picture; 6 s without one is journaled
    // as a stall.
    loop().advance(6);
    EXPECT_TRUE(phone.journalHas("mon_stall_nostream")) << "a picture that does not come back enters recovery";
    // An array is not a state object, so even online 0 inside it shows no plate.
    pushState(json::array({"online", 0}));
    EXPECT_FALSE(screen->qzOfflinePlate()) << "a state that is not an object says nothing";
}

// The camera's last will: the offline plate unless the picture was alive within 3 s.
TEST_F(WatchVCCameraStateTest, TheLastWillShowsTheOfflinePlateOnlyForAStillPicture) {
    openScreen();
    playLive();
    // 2 s after the live picture, within the 3 s, online 0 is ignored. At 4 s, online false shows
    // the plate and journals it with an empty last-seen line, and online true then clears it.
    loop().advance(2);
    pushState({{"online", 0}});
    EXPECT_FALSE(screen->qzOfflinePlate());
    EXPECT_FALSE(phone.journalHas("mon_offline_lwt"));

    loop().advance(2);
    pushState({{"online", false}});
    ASSERT_TRUE(screen->qzOfflinePlate());
    EXPECT_TRUE(showsOfflinePlate());
    EXPECT_EQ(lastSeenShown(), "") << "the last will says nothing of when";
    EXPECT_TRUE(phone.journalHas("mon_offline_lwt"));

    pushState({{"online", true}});
    EXPECT_FALSE(screen->qzOfflinePlate());
}

}  // namespace
