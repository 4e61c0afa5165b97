// The camera applying its state record: from MQTT or from its own info poll, every field's
// effect on the capture keys, the screen and the session, and the poll's thinning.
#include "core/link/LinkNotifications.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "camera/CameraKeys.h"
#include "camera/publish/CameraSwitch.h"
#include "camera/detect/CaptureKeys.h"
#include "camera/publish/NightPicture.h"
#include "core/link/StreamEndpoints.h"
#include "platform/ui/Button.h"
#include "tests/camera/screen/StreamVCDeviceFixture.h"
#include "tests/support/Press.h"

namespace {

using nlohmann::json;

// Fixture over the device fixture that adds the poll set-up. Tests open a screen first, then post
// records with postMqttInfo or let the poll fetch one. stored() reads a capture key back from the
// defaults as a boolean.
class StreamVCStateTest : public StreamVCDeviceTest {

protected:
    // The camera with its info poll on (every 10 s), publishing, the clock just before the first tick.
    void openPollingScreen() {
        // This is set before the screen opens, so the screen starts with its info poll running.
        settings().setUseUpdateInfoTimer(true);
        openPublishingScreen();
        // This advances 8.9 s, which leaves the first tick 0.1 s away;
        // APollReplyAfterLeavingAppliesNothing advances exactly that 0.1 s to reach it.
        loop().advance(10 - 1.0 - 0.1);
    }
    // The clock over the poll's next tick.
    void pollTick() { loop().advance(10); }
    static bool stored(const char* key) { return defaults().boolForKey(key); }
};

// Every flag is on except autorecord_video. audioMotion is given as the string "1", so a string
// counts as on. camera 1 selects the front camera. Only audio is set to record, so its 15 s, not
// video's 30 s, is what lands in kRecordTimeSetting.
const json kEverythingOn = {{"night_mode", 1},       {"camera", 1},           {"torch", 1},
                            {"audioMotion", "1"},    {"videoMotion", 1},      {"locked", 1},
                            {"autorecord_audio", 1}, {"autorecord_video", 0}, {"autorecord_audio_time", 15},
                            {"autorecord_video_time", 30}};

TEST_F(StreamVCStateTest, ARecordSetsTheCaptureKeysTheCameraAndTheOverlay) {
    openPublishingScreen();
    // Drains the events journalled so far, so the check after the record sees only what the record
    // caused.
    newEvents();
    postMqttInfo(kEverythingOn);

    EXPECT_TRUE(stored(CaptureKey::kNightModeEnabled));
    EXPECT_TRUE(stored(CaptureKey::kAudioMotionEnabled));
    EXPECT_TRUE(stored(CaptureKey::kVideoMotionEnabled));
    EXPECT_FALSE(stored(CaptureKey::kAutoVideoDetectorRecord));
    EXPECT_TRUE(stored(CaptureKey::kAutoAudioDetectorRecord));
    EXPECT_EQ(defaults().integerForKey(CaptureKey::kRecordTimeSetting), 15);
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::front);
    EXPECT_FALSE(screen->lockView()->isHidden());
    // Showing the lock overlay also raises it above every other view: it is the last subview.
    EXPECT_EQ(screen->view()->subviews().back(), screen->lockView());
    auto events = newEvents();
    // Torch, night and switch events come from one record. Only night and switch are checked again
    // below, because those two are journalled only when they change.
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_torch_on"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_night_on"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_switch_front"), events.end());

    // The same record again changes nothing that is journalled on change.
    postMqttInfo(kEverythingOn);
    events = newEvents();
    EXPECT_EQ(std::find(events.begin(), events.end(), "cam_night_on"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "cam_switch_front"), events.end());
}

// An empty data array still counts as a record. Every field takes its off value: flags false,
// record time 0, back camera, lock hidden.
TEST_F(StreamVCStateTest, AnEmptyArrayAppliesTheAllOffValues) {
    openPublishingScreen();
    postMqttInfo(kEverythingOn);
    newEvents();

    // The broker's record with no camera in it.
    base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttInfo, mqtt.get(),
                                                   {{"data", json::array()}, {"code", kCode}, {"server_ts", 0}, {"retained", false}});
    // The notification is posted directly here rather than through postMqttInfo, so the loop is
    // run until the record has been handled.
    loop().runUntilIdle();

    EXPECT_FALSE(stored(CaptureKey::kNightModeEnabled));
    EXPECT_FALSE(stored(CaptureKey::kAudioMotionEnabled));
    EXPECT_FALSE(stored(CaptureKey::kVideoMotionEnabled));
    EXPECT_FALSE(stored(CaptureKey::kAutoVideoDetectorRecord));
    EXPECT_FALSE(stored(CaptureKey::kAutoAudioDetectorRecord));
    EXPECT_EQ(defaults().integerForKey(CaptureKey::kRecordTimeSetting), 0);
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::back);
    EXPECT_TRUE(screen->lockView()->isHidden());
    // The switch back settles on the back camera, whose torch then goes off.
    base::NotificationCenter::defaultCenter().post(CameraSwitch::kSettledNotification);
    // Only when the switch to the back camera settles is the torch turned off and cam_torch_off
    // journalled.
    loop().runUntilIdle();
    auto events = newEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_torch_off"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_night_off"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_switch_back"), events.end());
}

// 1 and "1" show the overlay. null, 0 and an empty array hide it. The steps alternate, so each one
// is a real change.
TEST_F(StreamVCStateTest, TheLockOverlayFollowsTheRecord) {
    openPublishingScreen();
    const std::vector<std::pair<json, bool>> steps = {
        {1, true}, {nullptr, false}, {"1", true}, {0, false}, {json::array(), false}};
    for (const auto& [locked, shown] : steps) {
        SCOPED_TRACE(locked.dump());
        postMqttInfo({{"locked", locked}});
        EXPECT_EQ(screen->lockView()->isHidden(), !shown);
    }
}

// The level shows in the cap of the WHIP video: 0 "FHD" 4 Mbit/s, 1 "HD" 2.5 Mbit/s scaled by 1.5,
// 2 "SD" 1 Mbit/s scaled by 2.
TEST_F(StreamVCStateTest, TheRecordLevelIsClampedStoredAndWaitsOutALocalChange) {
    // Each level's expected cap is a pair of bitrate in bits per second and scale factor. The
    // camera starts at sd, level 2.
    const std::pair<int, double> fhd{4000000, 1.0}, hd{2500000, 1.5}, sd{1000000, 2.0};
    openWhipLiveCamera();
    waitForTheQRIntro();
    // With no record yet the camera runs at level 2.
    ASSERT_EQ(videoCap(), sd);

    postMqttInfo({{"hd_level", 0}});
    EXPECT_EQ(videoCap(), fhd);
    EXPECT_EQ(defaults().integerForKey(CameraKey::kWhipQualityLevel), 0);
    EXPECT_TRUE(phone.journalHas("cam_whip_level_0"));

    // A level of 5 is clamped to 2, the highest level, and 2 is what gets stored.
    postMqttInfo({{"hd_level", 5}});
    EXPECT_EQ(videoCap(), sd);
    EXPECT_EQ(defaults().integerForKey(CameraKey::kWhipQualityLevel), 2);

    // The camera's own button wins for 3 s.
    ASSERT_TRUE(press(hdButton()));  // 2 -> 1
    // Two seconds after the button press, inside its 3 s window, the remote 0 is ignored and the
    // button's level 1 holds.
    loop().advance(2);
    postMqttInfo({{"hd_level", 0}});
    EXPECT_EQ(videoCap(), hd);
    // At 4 s the window has passed, so the same 0 takes effect.
    loop().advance(2);
    postMqttInfo({{"hd_level", 0}});
    EXPECT_EQ(videoCap(), fhd);

    // Without a level (null or missing) the stored one counts, and is not written again.
    defaults().setInteger(1, CameraKey::kWhipQualityLevel);
    postMqttInfo({{"hd_level", nullptr}});
    EXPECT_EQ(videoCap(), hd);
    // With the key removed and no hd_level in the record, the cap falls back to level 2. The key
    // stays absent rather than being written.
    defaults().removeObjectForKey(CameraKey::kWhipQualityLevel);
    postMqttInfo({{"night_mode", 0}});
    EXPECT_EQ(videoCap(), sd);
    EXPECT_TRUE(defaults().objectForKey(CameraKey::kWhipQualityLevel).is_null());
}

// A changed rtmp_base overrides the publishing base and rebuilds the session. An unchanged one
// does nothing. A non-string value clears the override.
TEST_F(StreamVCStateTest, AnRtmpBaseChangeRestartsEachTime) {
    openPublishingScreen();
    newEvents();
    const std::string other = "rtmp://other.zorvik.localhost/live";

    postMqttInfo({{"rtmp_base", other}});
    EXPECT_EQ(qz_rtmp_base(), other);
    auto events = newEvents();
    auto set = std::find(events.begin(), events.end(), "cam_rtmpbase_set");
    ASSERT_NE(set, events.end());
    // The restart has to come after the set, so the search starts at the set event.
    EXPECT_NE(std::find(set, events.end(), "cam_restart_hd"), events.end());
    // One camera comes from opening the screen and one from the rebuild.
    EXPECT_EQ(parts.cameras.size(), 2u) << "the session is rebuilt";
    loop().advance(1.0);
    // One second after the rebuild, the stream URL is the new base, a slash, then the connect
    // code.
    EXPECT_EQ(parts.streamInfos.back()->url, other + "/" + kCode);

    postMqttInfo({{"rtmp_base", other}});
    EXPECT_EQ(parts.cameras.size(), 2u) << "no change, no restart";

    // The number 7 is not a string. The override is cleared, the base returns to kRtmpBase, and
    // the change restarts the session a second time.
    postMqttInfo({{"rtmp_base", 7}});
    EXPECT_EQ(qz_rtmp_base(), kRtmpBase);
    events = newEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_rtmpbase_clear"), events.end());
    EXPECT_EQ(parts.cameras.size(), 3u);
}

TEST_F(StreamVCStateTest, AWrongPublishingAddressRestartsAtMostOncePerMinute) {
    openPublishingScreen();
    // The base changed behind the screen's back: what runs is not what is expected.
    qz_set_rtmp_base_override("rtmp://first.zorvik.localhost/live");
    // Any record makes the camera compare the address it runs on with the one expected. night_mode
    // 0 only carries that check.
    postMqttInfo({{"night_mode", 0}});
    // The first mismatch restarts at once.
    EXPECT_EQ(parts.cameras.size(), 2u);
    loop().advance(1.0);

    qz_set_rtmp_base_override("rtmp://second.zorvik.localhost/live");
    // A second mismatch inside the same minute, five records in a row, restarts nothing.
    for (int i = 0; i < 5; ++i) postMqttInfo({{"night_mode", 0}});
    EXPECT_EQ(parts.cameras.size(), 2u);

    // Once 60 s have passed, the next record restarts, this time onto the second base.
    loop().advance(60);
    postMqttInfo({{"night_mode", 0}});
    EXPECT_EQ(parts.cameras.size(), 3u);
    loop().advance(1.0);
    EXPECT_EQ(parts.streamInfos.back()->url, std::string("rtmp://second.zorvik.localhost/live/") + kCode);
}

TEST_F(StreamVCStateTest, HdOnRebuildsForHdAndSwitchesItselfOffAfterFiveMinutes) {
    openPublishingScreen();
    // HD rebuilds the video configuration at width 1280. The button then offers "SD" on a white
    // background at 0.9 alpha.
    postMqttInfo({{"hd", 1}});
    ASSERT_EQ(parts.videoConfigurations.size(), 2u);
    EXPECT_EQ(parts.videoConfigurations.back()->videoSize().width, 1280);
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_EQ(hdButton()->backgroundColor(), ui::Color::white(1, 0.9));

    // A repeated HD restarts neither the timer (it still ends HD 300 s after the first) nor the session.
    loop().advance(100);
    postMqttInfo({{"hd", "1"}});
    EXPECT_EQ(parts.videoConfigurations.size(), 2u) << "nor the session";

    // 100 + 200 = 300 s after the first HD, the timer asks the service once to switch HD off. It
    // does not change HD itself.
    loop().advance(200);
    EXPECT_EQ(requestsStartingWith("send_hd.php"), std::vector<std::string>{"send_hd.php?code=ABCD2345&enabled=0"});
    // HD changes only when the record comes back: a tap meanwhile asks to switch it off again.
    ASSERT_TRUE(press(hdButton()));
    EXPECT_EQ(requestsStartingWith("send_hd.php").back(), "send_hd.php?code=ABCD2345&enabled=0");

    // Only the record that comes back with hd 0 rebuilds at width 960 and resets the button.
    postMqttInfo({{"hd", 0}});
    EXPECT_EQ(parts.videoConfigurations.size(), 3u);
    EXPECT_EQ(parts.videoConfigurations.back()->videoSize().width, 960);
    EXPECT_EQ(hdButton()->title(), "HD");
    EXPECT_EQ(hdButton()->backgroundColor(), ui::Color::clear());
}

TEST_F(StreamVCStateTest, HdOffCancelsTheTimerAndStartsNothing) {
    openPublishingScreen();
    postMqttInfo({{"hd", 1}});
    postMqttInfo({{"hd", 0}});
    // Clearing the transport leaves only requests made after HD was turned off to be counted.
    transport->clear();
    // One second past the 300 s timer that hd 0 cancelled.
    loop().advance(300 + 1);
    EXPECT_EQ(countRequests("send_hd.php"), 0u);
}

TEST_F(StreamVCStateTest, BrightnessOnlyFromAFreshRecordAfterTheBaseline) {
    // The baseline's reply is held back until the test lets it through.
    auto held = body("");
    held.delay = 1000;
    // The add_bright.php reply is delayed 1000 s, and only for the first request.
    transport->respond("add_bright.php", held, 1);
    openPollingScreen();
    // While the baseline is still out, a record's brightness is ignored; 0.5 is where the screen
    // starts.
    postMqttInfo({{"bright_level", 3}});
    EXPECT_DOUBLE_EQ(ui::Screen::main().brightness(), 0.5);

    loop().advance(1000);
    // A retained record is not fresh, so it is ignored even after the baseline.
    postMqttInfo({{"bright_level", 3}}, /*retained=*/true);
    EXPECT_DOUBLE_EQ(ui::Screen::main().brightness(), 0.5);
    // A fresh level 3, even as a string, sets brightness to level / 10 = 0.3.
    postMqttInfo({{"bright_level", "3"}});
    EXPECT_DOUBLE_EQ(ui::Screen::main().brightness(), 0.3);

    // A poll reply's level applies as well: 7 gives 0.7.
    transport->respond("get_info.php", body(R"({"data":[{"bright_level":7}]})"));
    pollTick();
    EXPECT_DOUBLE_EQ(ui::Screen::main().brightness(), 0.7);
}

TEST_F(StreamVCStateTest, ARestartRequestRestartsOnlyForOne) {
    openPublishingScreen();
    // null, 0 and 2 are all ignored. Only 1, here as the string "1", triggers the restart.
    for (const json& value : {json(nullptr), json(0), json(2)}) postMqttInfo({{"btn_restart", value}});
    EXPECT_EQ(countRequests("send_restartBtn.php"), 0u);
    postMqttInfo({{"btn_restart", "1"}});
    // The restart is acknowledged by asking the service to set the flag back to 0.
    EXPECT_EQ(requestsStartingWith("send_restartBtn.php"),
              std::vector<std::string>{"send_restartBtn.php?code=ABCD2345&enabled=0"});
}

TEST_F(StreamVCStateTest, MqttDataThatIsNotAnArrayIsIgnored) {
    openPublishingScreen();
    postMqttInfo({{"locked", 1}});
    base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttInfo, mqtt.get(),
                                                   {{"data", {{"locked", 0}}}, {"retained", false}});
    EXPECT_FALSE(screen->lockView()->isHidden());
}

TEST_F(StreamVCStateTest, WhileMqttIsHealthyOnlyEverySixthPollGoesOut) {
    openPollingScreen();
    connectMqtt();
    std::vector<int> sentAt;
    for (int tick = 1; tick <= 13; ++tick) {
        // Keeps the broker link healthy before every tick, so the thinning is in force throughout.
        hearFromBroker();
        ASSERT_TRUE(mqtt->isHealthy());
        auto before = countRequests("get_info.php");
        pollTick();
        if (countRequests("get_info.php") > before) sentAt.push_back(tick);
    }
    // Requests go out at ticks 1, 7 and 13, so five ticks are skipped between each pair.
    EXPECT_EQ(sentAt, (std::vector<int>{1, 7, 13}));
    EXPECT_EQ(requestsStartingWith("get_info.php").front(), "get_info.php?code=ABCD2345&app_role=cam");

    // A link that went quiet no longer thins the poll.
    loop().advance(70);
    ASSERT_FALSE(mqtt->isHealthy());
    auto before = countRequests("get_info.php");
    for (int tick = 0; tick < 3; ++tick) pollTick();
    EXPECT_EQ(countRequests("get_info.php"), before + 3);
}

TEST_F(StreamVCStateTest, ThePollTimerSendsOnEveryTickWithoutMqtt) {
    settings().setUseUpdateInfoTimer(true);
    settings().setUpdateInfoTimerSec(10);
    openPublishingScreen();
    loop().advance(30);
    // With a 10 s interval, 30 s gives requests at 10, 20 and 30 s.
    EXPECT_EQ(countRequests("get_info.php?code=ABCD2345&app_role=cam"), 3u);
}

TEST_F(StreamVCStateTest, APollThatHasNotAnsweredHoldsBackTheNextTicks) {
    settings().setUseUpdateInfoTimer(true);
    settings().setUpdateInfoTimerSec(10);
    // A server that takes 25 s for every answer, and one that never answers in time.
    auto slow = body(R"({"data":[]})");
    slow.delay = 25;
    transport->respond("get_info.php", slow);
    openPublishingScreen();
    // The first poll goes out at 10 s and is answered at 35 s.
    loop().advance(30);
    EXPECT_EQ(countRequests("get_info.php"), 1u) << "the ticks at 20 s and 30 s fall while the first poll is out";
    // The tick at 40 s is the first one after that answer.
    loop().advance(10);
    EXPECT_EQ(countRequests("get_info.php"), 2u);

    auto failing = failure();
    failing.delay = 15;
    transport->respond("get_info.php", failing);
    // The poll sent at 40 s is answered at 65 s, so 50 and 60 are held. 70 fails at 85 (80 held),
    // 90 fails at 105 (100 held), making 4 requests.
    loop().advance(60);
    EXPECT_EQ(countRequests("get_info.php"), 4u) << "ticks at 70 s and 90 s: a failure frees the poll as an answer does";
}

TEST_F(StreamVCStateTest, PollRepliesAppliedAndIgnored) {
    openPollingScreen();
    struct Case {
        std::string reply;
        bool appliesAllOff;
    };
    // Only a data array with code absent, "0" or 0 is applied. An empty array applies the all-off
    // values. The first reply's record matches what was already set, so nothing turns off.
    const std::vector<Case> cases = {
        {R"({"data":[{"locked":1,"night_mode":1}]})", false},
        {R"({"code":"0","data":[]})", true},
        {"not json", false},
        {R"({"status":"ok"})", false},
        {R"({"code":"0","data":null})", false},
        {R"({"data":{"locked":1}})", false},
        // A refusal is never a state, whatever it carries.
        {R"({"code":"1","data":[]})", false},
        {R"({"code":0,"data":[]})", true},
        {R"({"code":2,"data":[{"locked":0,"night_mode":0}]})", false},
    };
    for (const auto& [reply, appliesAllOff] : cases) {
        SCOPED_TRACE(reply);
        // Turns the lock and night mode back on before each reply, so an applied all-off record
        // shows in both.
        postMqttInfo({{"locked", 1}, {"night_mode", 1}});
        transport->respond("get_info.php", body(reply));
        pollTick();
        EXPECT_EQ(defaults().boolForKey(CaptureKey::kNightModeEnabled), !appliesAllOff);
        EXPECT_EQ(screen->lockView()->isHidden(), appliesAllOff);
    }

    // A failed poll only says so.
    transport->respond("get_info.php", failure());
    pollTick();
    EXPECT_TRUE(defaults().boolForKey(CaptureKey::kNightModeEnabled));
    auto lines = base::Log::captured();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Cant get_info.php error="); }));
}

// After a WHIP failure the camera tells the service at once and applies the reply's record: only a
// real record array, never a refusal or a reply without one.
TEST_F(StreamVCStateTest, TheReplyToAWhipFailureChangesSettingsOnlyWithARecord) {
    // A WHIP endpoint that refuses every offer: each record that asks for WebRTC ends in a failure.
    installWebrtcStack();
    // A preference named webrtc is set here and the WHIP endpoint answers 500.
    defaults().setString("webrtc", "qz_video_transport");
    transport->respond("ABCD2345/whip", {.statusCode = 500});
    openPublishingScreen();
    json everythingOnOverWebrtc = kEverythingOn;
    // The record asks for WebRTC, so each time it is posted the WHIP publish is attempted and
    // fails.
    everythingOnOverWebrtc.update({{"webrtc_base", kWebrtcBase}, {"video_transport", "webrtc"}});
    const struct Case {
        const char* reply;
        bool applies;
    } cases[] = {
        {R"({"code":"1"})", false},
        {R"({"code":"1","data":[]})", false},
        {R"({"code":"0"})", false},
        {R"({"code":"0","data":null})", false},
        {"garbage", false},
        {R"({"code":"0","data":[{"night_mode":0,"camera":0}]})", true},
    };
    // Each case adds exactly one HTTP failure, and the count is checked before the reply's
    // effects.
    long failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        transport->respond("get_info.php", body(c.reply));
        applyTransport("rtmp");  // the failure's latch lifted
        postMqttInfo(everythingOnOverWebrtc);
        const auto events = phone.journal();
        ASSERT_EQ(std::count(events.begin(), events.end(), "cam_whip_fail_http"), ++failures);
        // The applied record sets only night_mode and camera. The motion flags and the lock still
        // go off, because a record's missing fields take their off values.
        EXPECT_EQ(stored(CaptureKey::kNightModeEnabled), !c.applies);
        EXPECT_EQ(stored(CaptureKey::kAudioMotionEnabled), !c.applies);
        EXPECT_EQ(stored(CaptureKey::kVideoMotionEnabled), !c.applies);
        EXPECT_EQ(screen->lockView()->isHidden(), c.applies);
        EXPECT_EQ(camera()->position, c.applies ? media::CaptureDevicePosition::back : media::CaptureDevicePosition::front);
    }
}

TEST_F(StreamVCStateTest, APollReplyAfterLeavingAppliesNothing) {
    openPollingScreen();
    // The reply comes 5 s late and carries night mode and a restart request.
    auto late = body(R"({"data":[{"night_mode":1,"btn_restart":1}]})");
    late.delay = 5;
    transport->respond("get_info.php", late);
    loop().advance(0.1);  // the first tick
    ASSERT_EQ(countRequests("get_info.php"), 1u);
    // Leaving before the reply arrives means the reply must apply nothing.
    leave();
    // Clearing the transport leaves only requests made after leaving to be counted.
    transport->clear();
    loop().advance(10);
    EXPECT_FALSE(defaults().boolForKey(CaptureKey::kNightModeEnabled));
    EXPECT_EQ(countRequests("send_restartBtn.php"), 0u);
    // No socket is opened after leaving.
    EXPECT_EQ(parts.sockets.size(), 1u);
}

}  // namespace
