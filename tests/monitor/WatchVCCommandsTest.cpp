// The monitor's remote commands: what each button sends, draws and changes (and when), the
// night-mode auto-off, the quality steps under WHEP, the torch rule, the screen lock, the
// push-permission gate and the stop-recording request.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/MonitorKeys.h"
#include "platform/base/Clock.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/PushService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "core/QZLocalizationSystem.h"
#include "platform/base/UserDefaults.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/Press.h"

namespace {

using nlohmann::json;
using Query = std::map<std::string, std::string>;

// A toast is up for its fade-in, its duration and its fade-out.
constexpr double kToastFades = 0.2 + 0.3;

class WatchVCCommandsTest : public WatchVCTest {
protected:
    // The base SetUp must run first: it sets up the config, the fake WebRTC stack and the phone's
    // window that quietPushGate and the scripted reply rely on.
    void SetUp() override {
        WatchVCTest::SetUp();
        // Sets the launch counter to 1 and the primer flag, so the permission gate answers at once
        // and a command button acts on its first press.
        quietPushGate();
        // The camera's record never arrives, so only the commands change the screen's state.
        http->respond("get_info.php", {.statusCode = 500});
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    // An empty string comes back when the key has no translation; shows() turns that into a test
    // failure.
    static std::string text(const std::string& key) {
        return QZLocalizationSystem::sharedInstance().localizedStringForKey(key, "");
    }
    // Running until idle lets the screen's main-queue reactions land before the caller's
    // assertions.
    void press(const std::shared_ptr<ui::Button>& button) {
        ::press(button);
        loop().runUntilIdle();
    }
    // What the toggle's next press asks for, once the button is free again: it switches from the
    // state the camera is known to have.
    std::string nextPressAsks(const std::shared_ptr<ui::Button>& button, const std::string& endpoint, const char* field = "enabled") {
        // After a press the toggle stays disabled for about a second (the tests see it enabled
        // again after 1.0 s), so the press is made one second later.
        loop().advance(1.0);
        press(button);
        const auto sent = queriesTo(endpoint);
        // An empty string means nothing was sent. at() throws if the last query lacks the field.
        return sent.empty() ? std::string() : sent.back().at(field);
    }
    // The queries of the commands sent to the endpoint: plain GETs without a body.
    std::vector<Query> queriesTo(const std::string& endpoint) const {
        std::vector<Query> queries;
        for (const auto& request : http->requestsTo(endpoint)) {
            EXPECT_EQ(request.method, "GET");
            EXPECT_TRUE(request.body.empty());
            queries.push_back(request.query());
        }
        return queries;
    }
    // Queries are compared as whole maps, so an extra field such as "level" makes a query unequal
    // to this one.
    static Query command(const char* field, const char* value) { return {{"code", kCode}, {field, value}}; }

    // Searches the whole view tree for the localized text, so one label anywhere on screen is
    // enough.
    bool shows(const std::string& key) const {
        const auto wanted = text(key);
        EXPECT_FALSE(wanted.empty()) << key << " has no text";
        return !wanted.empty() && views::showsText(*screen->view(), wanted);
    }
    // The text went up just now and stays for `duration`.
    void expectToastLasting(const std::string& key, double duration) {
        EXPECT_TRUE(shows(key)) << key;
        loop().advance(duration - 0.2);
        EXPECT_TRUE(shows(key)) << key << " still up";
        loop().advance(0.2 + kToastFades + 0.1);
        EXPECT_FALSE(shows(key)) << key << " gone";
    }
};

// ---- night mode ----

TEST_F(WatchVCCommandsTest, NightModeOnDrawsAtOnceHintsAndSwitchesItselfOffFiveMinutesLater) {
    // The reply comes 0.4 s late, so the test can tell what is drawn before the reply from what is
    // drawn after it.
    http->respond("send_nightMode.php", {.delay = 0.4});
    openScreen();
    openPanel();

    press(iconButton("night_mode"));
    EXPECT_TRUE(phone.journalHas("mon_btn_night"));
    EXPECT_EQ(queriesTo("send_nightMode.php"), (std::vector<Query>{command("enabled", "1")}));
    // The button looks on as soon as it is pressed, but it is held disabled and the hint waits for
    // the reply.
    EXPECT_TRUE(isOn(iconButton("night_mode"))) << "drawn before the reply";
    EXPECT_FALSE(iconButton("night_mode")->isEnabled());
    EXPECT_FALSE(shows("monitoring.night_hint")) << "the reply switches it on";

    // This is when the reply arrives. The hint then runs its full 6 s toast, and the button is
    // free again by its end.
    loop().advance(0.4);
    expectToastLasting("monitoring.night_hint", 6.0);
    EXPECT_TRUE(iconButton("night_mode")->isEnabled());

    // 300 s after the reply: the same course as a press, towards "off".
    const double sinceReply = 6.0 + kToastFades + 0.1;
    // 6.6 s have passed since the reply. Advancing 293.2 s more brings the total to 299.8 s, just
    // short of the 300 s auto-off, so only the first command has been sent.
    loop().advance(300 - sinceReply - 0.2);
    EXPECT_EQ(queriesTo("send_nightMode.php").size(), 1u);
    // 0.3 s more gives 300.1 s after the reply. The auto-off goes out as if the button had been
    // pressed towards off.
    loop().advance(0.3);
    EXPECT_EQ(queriesTo("send_nightMode.php"),
              (std::vector<Query>{command("enabled", "1"), command("enabled", "0")}));
    // Like a press, the auto-off draws the button off before the reply, but the "off" toast waits
    // 0.4 s for it.
    EXPECT_FALSE(isOn(iconButton("night_mode")));
    EXPECT_FALSE(shows("monitoring.night_off")) << "until the reply";
    loop().advance(0.4);
    EXPECT_TRUE(shows("monitoring.night_off"));
    EXPECT_EQ(nextPressAsks(iconButton("night_mode"), "send_nightMode.php"), "1") << "the reply switched it off";
}

// Each case gives its presses in seconds from the first press. autoOffAt is the second when the
// auto-off is due: 300 s after the last switch-on, so 100 + 300 = 400 in the second case. 0 means
// none is expected up to 500 s.
TEST_F(WatchVCCommandsTest, OnlyTheLastSwitchOnArmsTheAutoOffAndNeverWhileOff) {
    struct Press {
        double at;
        bool on;
    };
    const struct Case {
        const char* name;
        std::vector<Press> presses;
        double autoOffAt;  // 0: none
    } cases[] = {
        {"switched off by hand after 60 s", {{0, true}, {60, false}}, 0},
        {"on, off and on within 100 s", {{0, true}, {50, false}, {100, true}}, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScreen();
        openPanel();
        // http is not cleared between cases, so the count starts from what earlier cases sent.
        const size_t sentBefore = queriesTo("send_nightMode.php").size();
        double now = 0;
        for (const auto& p : c.presses) {
            // Advances by the gap since the previous press, so that p.at is measured from the
            // first press.
            loop().advance(p.at - now);
            now = p.at;
            press(iconButton("night_mode"));
            // Each press switches from the state the last reply left.
            ASSERT_EQ(queriesTo("send_nightMode.php").back().at("enabled"), p.on ? "1" : "0");
        }
        const size_t sent = sentBefore + c.presses.size();
        // Checks every whole second up to 500. In the first case that runs from 61 to 500 with no
        // auto-off; in the second, the extra "off" first appears at 400.
        for (double second = now + 1; second <= 500; ++second) {
            loop().advance(1);
            const auto queries = queriesTo("send_nightMode.php");
            const bool autoOffDue = c.autoOffAt != 0 && second >= c.autoOffAt;
            ASSERT_EQ(queries.size(), sent + (autoOffDue ? 1 : 0)) << "at " << second << " s";
            if (autoOffDue) {
                EXPECT_EQ(queries.back(), command("enabled", "0"));
            }
        }
        // Leaves this screen so the next case opens a fresh one. The next test shows that a screen
        // that has left sends no auto-off.
        navigation->popToViewController(phone.root, false);
        loop().runUntilIdle();
    }
}

// A switch-on followed by leaving the screen: after 301 s only that switch-on has been sent.
TEST_F(WatchVCCommandsTest, AScreenThatWentBackSendsNoAutoOff) {
    openScreen();
    openPanel();
    press(iconButton("night_mode"));
    ASSERT_TRUE(shows("monitoring.night_hint")) << "switched on";
    press(screen->backButton());
    loop().runUntilIdle();
    loop().advance(301);
    EXPECT_EQ(queriesTo("send_nightMode.php").size(), 1u);
}

// ---- HD and the quality level ----

TEST_F(WatchVCCommandsTest, AFailedHDRequestRedrawsTheUnchangedStateAndTheNextPressAsksAgain) {
    // The trailing 1 limits the failure to one reply; the later HD presses get the default reply
    // and succeed.
    http->respond("send_hd.php", {.statusCode = 500}, 1);
    openScreen();
    openPanel();

    const auto hd = hdButton();
    // After the failed reply the button looks off again and still reads "HD", yet stays held for a
    // second and shows no toast.
    press(hd);
    EXPECT_TRUE(phone.journalHas("mon_btn_hd"));
    EXPECT_EQ(queriesTo("send_hd.php"), (std::vector<Query>{command("enabled", "1")}));
    EXPECT_FALSE(isOn(hd));
    EXPECT_EQ(hd->title(), "HD");
    EXPECT_FALSE(hd->isEnabled());
    EXPECT_FALSE(shows("monitoring.hd_on"));
    loop().advance(1.0);
    EXPECT_TRUE(hd->isEnabled());

    // Because the failure changed nothing, the second press also asks for "1", and this time the
    // "HD on" toast appears.
    press(hd);
    EXPECT_EQ(queriesTo("send_hd.php").back(), command("enabled", "1")) << "HD stayed off";
    EXPECT_TRUE(shows("monitoring.hd_on"));

    loop().advance(1.0);
    press(hd);
    EXPECT_EQ(queriesTo("send_hd.php").back(), command("enabled", "0")) << "HD went on";
    EXPECT_FALSE(isOn(hd));
    EXPECT_TRUE(shows("monitoring.hd_off"));
    EXPECT_EQ(nextPressAsks(hd, "send_hd.php"), "1") << "HD went off";
}

// Quality levels are numbered 0 = FHD, 1 = HD and 2 = SD, and each press moves one step: SD to HD,
// HD to FHD, FHD back to SD. "enabled" is "1" for HD and FHD and "0" for SD. The screen records
// the level in qzQualityLevel and reports it as mon_quality_level.
TEST_F(WatchVCCommandsTest, UnderWhepTheHDButtonStepsTheQualityFromSDToHDToFHDAndBack) {
    openScreen();
    openPanel();
    playOverWhep();
    // Quality steps only happen under WebRTC; over RTMP the button is a plain HD toggle.
    ASSERT_TRUE(screen->qzUseWebRtc());

    const struct Step {
        int level;
        const char* title;
        const char* enabled;
        bool looksOn;
    } steps[] = {{1, "HD", "1", true}, {0, "FHD", "1", true}, {2, "SD", "0", false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.title);
        press(hdButton());
        // The stored level changes at the press, before any reply.
        EXPECT_EQ(defaults().integerForKey("qzQualityLevel"), step.level);
        EXPECT_EQ(hdButton()->title(), step.title);
        EXPECT_EQ(isOn(hdButton()), step.looksOn);
        EXPECT_FALSE(hdButton()->isEnabled());
        const Query sent{{"code", kCode}, {"enabled", step.enabled}, {"level", std::to_string(step.level)}};
        EXPECT_EQ(queriesTo("send_hd.php").back(), sent);
        ASSERT_FALSE(phone.reportsOf("mon_quality_level").empty());
        EXPECT_EQ(phone.reportsOf("mon_quality_level").back(),
                  (json{{"level", step.level}, {"enabled", std::stoi(step.enabled)}}));
        loop().advance(1.0);
        EXPECT_TRUE(hdButton()->isEnabled());
    }
    EXPECT_EQ(queriesTo("send_hd.php").size(), 3u);

    // The last step was the person's own a second ago: a record with another level waits 3 s.
    const json otherLevel = {{"online", "1"}, {"hd_level", "0"}};
    // This record arrives 1 s after the person's own step, inside the 3 s hold, so it is ignored
    // and the button keeps "SD".
    pushRecord(otherLevel);
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_EQ(defaults().integerForKey("qzQualityLevel"), 2);
    // 1 + 2.1 = 3.1 s after the last press, past the hold, the same record is accepted and the
    // button shows FHD.
    loop().advance(2.1);
    pushRecord(otherLevel);
    EXPECT_EQ(hdButton()->title(), "FHD");
}

// The picture moves to WHEP at the level a new phone starts from (SD) while HD is off: the button
// shows SD at once, not the "HD" it offered over RTMP, and the first press steps up to HD.
TEST_F(WatchVCCommandsTest, AfterATransportChangeTheHDButtonShowsWhatThePictureHas) {
    // Over RTMP the button offers "HD". Once the picture moves to WHEP it shows the stored level
    // instead, which on a new phone is SD (2).
    openScreen();
    openPanel();
    ASSERT_EQ(hdButton()->title(), "HD");
    ASSERT_FALSE(isOn(hdButton()));

    playOverWhep();
    ASSERT_TRUE(screen->qzUseWebRtc());
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_FALSE(isOn(hdButton()));
    // The first press from SD sends level 1 and draws the button on as HD.
    press(hdButton());
    EXPECT_EQ(hdButton()->title(), "HD");
    EXPECT_TRUE(isOn(hdButton()));
    EXPECT_EQ(queriesTo("send_hd.php").back(), (Query{{"code", kCode}, {"enabled", "1"}, {"level", "1"}}));
}

// No record comes to correct a failed command (the info poll is off at start-up and MQTT is
// silent here): its button shows the state the camera still has, and the next press asks for the
// same change again.
TEST_F(WatchVCCommandsTest, AFailedCommandRedrawsItsButtonFromTheUnchangedState) {
    // Each row is a toggle whose command fails every time. Buttons are fetched through lambdas
    // because the screen that owns them exists only after openScreen.
    const struct Row {
        const char* endpoint;
        std::function<std::shared_ptr<ui::Button>()> button;
        Query sent;
    } rows[] = {
        {"send_nightMode.php", [this] { return iconButton("night_mode"); }, command("enabled", "1")},
        {"send_torch.php", [this] { return iconButton("torch"); }, command("enabled", "1")},
        {"send_locked.php", [this] { return screen->lockButton(); }, command("is_locked", "1")},
        {"send_camera.php", [this] { return iconButton("change_camera"); }, command("enabled", "1")},
    };
    openScreen();
    openPanel();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.endpoint);
        // No count is given, so this endpoint fails every time from here on.
        http->respond(row.endpoint, {.statusCode = 500});
        const auto button = row.button();
        press(button);
        EXPECT_FALSE(isOn(button));
        // 600 s covers the button hold and night mode's 300 s auto-off; with no record arriving,
        // the button stays off.
        loop().advance(600);
        EXPECT_FALSE(isOn(button));
        press(button);
        EXPECT_EQ(queriesTo(row.endpoint), (std::vector<Query>{row.sent, row.sent})) << "switched from the unchanged state";
    }
}

// Two presses of a toggle, a second apart, whose answers cross (both ask to switch on: the
// camera's state had not changed between them). A failure redraws the button only when no later
// press is under way; a success shows the camera's new state.
TEST_F(WatchVCCommandsTest, CrossingToggleAnswersLeaveTheButtonAsTheCameraIs) {
    using Reply = net::FakeTransport::ScriptedReply;
    // The second press comes 1 s after the first, so a quick answer (1.5 s) arrives 2.5 s after
    // the first press and a slow one (8 s) arrives at 8 s, or at 9 s if the second press is the
    // slow one.
    const Reply slowFailure{.statusCode = 500, .delay = 8};
    const Reply quickFailure{.statusCode = 500, .delay = 1.5};
    const Reply slowSuccess{.delay = 8};
    const Reply quickSuccess{.delay = 1.5};
    const struct Case {
        const char* what;
        Reply first;
        Reply second;
        // Whether the button looks on at 3 s, when only the quick answer has arrived.
        bool onOnceTheQuickAnswerCame;
        bool on;
    } cases[] = {
        {"the first fails after the second succeeded", slowFailure, quickSuccess, true, true},
        {"the first fails while the second is under way", quickFailure, slowSuccess, true, true},
        {"the second fails, the first succeeds after it", slowSuccess, quickFailure, false, true},
        {"both fail", slowFailure, quickFailure, false, false},
    };
    const struct Toggle {
        const char* endpoint;
        std::function<std::shared_ptr<ui::Button>()> button;
    } toggles[] = {
        {"send_nightMode.php", [this] { return iconButton("night_mode"); }},
        {"send_torch.php", [this] { return iconButton("torch"); }},
        {"send_hd.php", [this] { return hdButton(); }},
    };
    for (const auto& toggle : toggles) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(toggle.endpoint) + ": " + c.what);
            openScreen();
            openPanel();
            const auto button = toggle.button();
            // The trailing 1 applies this reply to the first request only; the next respond()
            // scripts the second.
            http->respond(toggle.endpoint, c.first, 1);
            press(button);
            loop().advance(1.0);
            http->respond(toggle.endpoint, c.second, 1);
            press(button);
            ASSERT_EQ(http->requestsTo(toggle.endpoint).size(), 2u);
            // Both presses ask to switch on, since no reply had changed the known state when the
            // second was made.
            EXPECT_EQ(queriesTo(toggle.endpoint).back().at("enabled"), "1");

            // 3 s after the first press: the quick answer is in and the slow one is still pending.
            // Example: when the second fails quickly, the button is off at this point even though
            // the first later succeeds.
            loop().advance(2.0);
            EXPECT_EQ(isOn(button), c.onOnceTheQuickAnswerCame) << "before the slow answer";
            // 33 s after the first press both answers are in, well before night mode's 300 s
            // auto-off.
            loop().advance(30);  // both answered; night mode's 5 min auto-off not yet due
            EXPECT_EQ(isOn(button), c.on);
            EXPECT_EQ(nextPressAsks(button, toggle.endpoint), c.on ? "0" : "1") << "the camera's state";
            press(screen->backButton());
            loop().runUntilIdle();
            // Clears the recorded requests; the get_info failure set in SetUp is then scripted
            // again for the next screen.
            http->clear();
            http->respond("get_info.php", {.statusCode = 500});
        }
    }
}

// Under WHEP a failed quality step puts back the level the camera has, and lets its records in.
TEST_F(WatchVCCommandsTest, AFailedQualityStepPutsTheLevelBack) {
    openScreen();
    openPanel();
    playOverWhep();
    ASSERT_TRUE(screen->qzUseWebRtc());
    // Every quality step fails from here on.
    http->respond("send_hd.php", {.statusCode = 500});

    press(hdButton());
    // The request asks for the next step up, but the stored level stays at SD (2) and so does the
    // title.
    EXPECT_EQ(queriesTo("send_hd.php").back().at("level"), "1") << "one step from SD";
    EXPECT_EQ(defaults().integerForKey("qzQualityLevel"), 2);
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_FALSE(isOn(hdButton()));
    loop().advance(1.0);
    press(hdButton());
    // The failed step changed nothing, so the retry asks for the same level 1.
    EXPECT_EQ(queriesTo("send_hd.php").back().at("level"), "1") << "the same step again";

    // The failed step is not the person's change: the camera's record is taken at once.
    pushRecord({{"online", "1"}, {"hd_level", "0"}});
    EXPECT_EQ(hdButton()->title(), "FHD");
}

// Two quality steps whose answers cross (SD -> HD, then HD -> FHD): an answer never undoes a
// later step; a failure puts back what the camera last took.
TEST_F(WatchVCCommandsTest, CrossingQualityAnswersLeaveTheLevelOfTheLastStepTheCameraTook) {
    // For each row the two steps are SD to HD (level 1) and then HD to FHD (level 0). Each row
    // gives the level and title left once both replies are in, for example FHD when only the
    // second step succeeded and SD when both failed.
    const struct Row {
        const char* what;
        net::FakeTransport::ScriptedReply first;
        net::FakeTransport::ScriptedReply second;
        int level;
        const char* title;
    } rows[] = {
        {"the first fails after the second succeeded", {.statusCode = 500, .delay = 8}, {.delay = 1}, 0, "FHD"},
        {"the first fails while the second is under way", {.statusCode = 500, .delay = 2}, {.delay = 8}, 0, "FHD"},
        {"the second fails, the first succeeds after it", {.delay = 8}, {.statusCode = 500, .delay = 1}, 1, "HD"},
        {"the second fails after the first succeeded", {.delay = 1}, {.statusCode = 500, .delay = 8}, 1, "HD"},
        {"both fail", {.statusCode = 500, .delay = 8}, {.statusCode = 500, .delay = 1}, 2, "SD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Earlier rows leave other levels stored, so each row starts again from SD.
        defaults().setInteger(2, MonitorKey::kQualityLevel);
        openScreen();
        openPanel();
        playOverWhep();
        ASSERT_TRUE(screen->qzUseWebRtc());
        const size_t sentBefore = queriesTo("send_hd.php").size();

        http->respond("send_hd.php", row.first, 1);
        press(hdButton());
        loop().advance(1.0);
        http->respond("send_hd.php", row.second, 1);
        press(hdButton());
        ASSERT_EQ(queriesTo("send_hd.php").size(), sentBefore + 2);
        // The second step goes on from the level the first step asked for, without waiting for its
        // reply.
        EXPECT_EQ(queriesTo("send_hd.php").back().at("level"), "0");

        // Past both replies and past the 3 s hold.
        loop().advance(600);
        EXPECT_EQ(defaults().integerForKey("qzQualityLevel"), row.level);
        EXPECT_EQ(hdButton()->title(), row.title);
        press(screen->backButton());
        loop().runUntilIdle();
    }
}

// ---- camera and torch ----

TEST_F(WatchVCCommandsTest, OnTheFrontCameraTheTorchIsRefusedAndBackOnTheRearItWorks) {
    openScreen();
    openPanel();

    // The front camera dims the torch to 0.35 alpha, and the torch looks off.
    press(iconButton("change_camera"));
    EXPECT_TRUE(phone.journalHas("mon_btn_camera"));
    EXPECT_EQ(queriesTo("send_camera.php"), (std::vector<Query>{command("enabled", "1")}));
    EXPECT_FALSE(iconButton("change_camera")->isEnabled());
    EXPECT_DOUBLE_EQ(iconButton("torch")->alpha(), 0.35);
    EXPECT_FALSE(isOn(iconButton("torch")));
    EXPECT_TRUE(shows("monitoring.front_cam"));
    loop().advance(1.0);
    EXPECT_TRUE(iconButton("change_camera")->isEnabled());

    // On the front camera the torch sends nothing: it writes its own journal event, shows a 5 s
    // toast and is not held back.
    press(iconButton("torch"));
    EXPECT_TRUE(phone.journalHas("mon_torch_main_only"));
    EXPECT_TRUE(queriesTo("send_torch.php").empty());
    EXPECT_TRUE(iconButton("torch")->isEnabled());
    expectToastLasting("monitoring.torch_main_only", 5.0);

    // The toggle switches from the state the camera is known to have, so this press asks for the
    // rear camera ("0") and restores the torch's full alpha.
    press(iconButton("change_camera"));
    EXPECT_EQ(queriesTo("send_camera.php").back(), command("enabled", "0")) << "the front camera was in use";
    EXPECT_DOUBLE_EQ(iconButton("torch")->alpha(), 1.0);
    EXPECT_TRUE(shows("monitoring.rear_cam"));

    // A 0.4 s delay separates the torch drawn on at the press from its toast, which waits for the
    // reply.
    http->respond("send_torch.php", {.delay = 0.4});
    press(iconButton("torch"));
    EXPECT_EQ(queriesTo("send_torch.php"), (std::vector<Query>{command("enabled", "1")}));
    EXPECT_TRUE(isOn(iconButton("torch")));
    EXPECT_FALSE(iconButton("torch")->isEnabled());
    EXPECT_FALSE(shows("monitoring.torch_on")) << "until the reply";
    loop().advance(0.4);
    EXPECT_TRUE(shows("monitoring.torch_on"));
    EXPECT_EQ(nextPressAsks(iconButton("torch"), "send_torch.php"), "0") << "the reply switched it on";
}

// ---- screen lock ----

TEST_F(WatchVCCommandsTest, LockShowsItsTextBeforeTheReplyAndLeavesIsLockedToTheRecords) {
    http->respond("send_locked.php", {.delay = 0.4});
    openScreen();
    openPanel();

    // The text and the on look appear at once, and the button is not held back, so it can be
    // pressed again straight away.
    press(screen->lockButton());
    EXPECT_TRUE(shows("monitoring.lock_on"));
    EXPECT_TRUE(isOn(screen->lockButton()));
    EXPECT_TRUE(screen->lockButton()->isEnabled()) << "the lock is not held back";
    // Replies do not change the known lock state, so the second press also asks for "1".
    press(screen->lockButton());
    EXPECT_EQ(queriesTo("send_locked.php"),
              (std::vector<Query>{command("is_locked", "1"), command("is_locked", "1")}))
        << "both from the unchanged state";

    loop().advance(0.4);
    EXPECT_EQ(nextPressAsks(screen->lockButton(), "send_locked.php", "is_locked"), "1") << "the replies change nothing";

    // Only a record changes the known lock state. After "locked" is "1", the next press asks to
    // unlock and draws the change with its text at once.
    pushRecord({{"online", "1"}, {"locked", "1"}});
    ASSERT_TRUE(isOn(screen->lockButton()));
    press(screen->lockButton());
    EXPECT_EQ(queriesTo("send_locked.php").back(), command("is_locked", "0"));
    EXPECT_FALSE(isOn(screen->lockButton()));
    EXPECT_TRUE(shows("monitoring.lock_off"));
}

// ---- the push-permission gate ----

TEST_F(WatchVCCommandsTest, WhenTheGateShowsAllowInSettingsNothingIsSentOrDrawn) {
    // Loads the gate's screens into a cleared storyboard and gives the push service a fresh state
    // file whose permission is denied in settings, so a command press brings up AllowSettings
    // instead of acting.
    ui::Storyboard::main()->clear();
    AllowSettings::registerScreens(*ui::Storyboard::main());
    sys::PushService::shared().resetForTesting(phone.dataRoot + "/push.json");
    sys::PushService::shared().changePermissionInSettings(sys::PushPermission::denied);
    openScreen();
    openPanel();

    const struct Case {
        const char* name;
        std::shared_ptr<ui::Button> button;
        const char* endpoint;
        const char* journalEvent;  // nullptr: none
    } cases[] = {
        {"night mode", iconButton("night_mode"), "send_nightMode.php", "mon_btn_night"},
        {"HD", hdButton(), "send_hd.php", "mon_btn_hd"},
        {"camera", iconButton("change_camera"), "send_camera.php", "mon_btn_camera"},
        {"torch", iconButton("torch"), "send_torch.php", "mon_btn_torch"},
        {"lock", screen->lockButton(), "send_locked.php", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each press on a new launch whose gate is open (the screen shows once per launch).
        AllowSettings::resetLaunchStateForTesting();
        defaults().setInteger(0, AllowSettings::kLaunchSeqKey);
        const auto journalBefore = phone.journal().size();
        const auto requestsBefore = http->requestsTo(c.endpoint).size();

        press(c.button);
        // The permission query runs on its own thread. Waits up to 10 s for it, then lets the main
        // queue and the presentation finish.
        ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
        loop().runUntilIdle();
        loop().advance(ui::ViewController::kPresentationDuration);
        ASSERT_NE(std::dynamic_pointer_cast<AllowSettings>(screen->presentedViewController()), nullptr);

        // With the gate shown, nothing is sent, the button is not drawn on and it is not held
        // back.
        EXPECT_EQ(http->requestsTo(c.endpoint).size(), requestsBefore);
        EXPECT_FALSE(isOn(c.button));
        EXPECT_TRUE(c.button->isEnabled());
        const auto journal = phone.journal();
        // Only the journal entries written by this press.
        const std::vector<std::string> written(journal.begin() + static_cast<std::ptrdiff_t>(journalBefore), journal.end());
        const auto pressEvent = std::find_if(written.begin(), written.end(),
                                             [](const std::string& event) { return event.starts_with("mon_btn_"); });
        // Every button except lock still writes its press event; lock writes none.
        if (c.journalEvent) {
            ASSERT_NE(pressEvent, written.end());
            EXPECT_EQ(*pressEvent, c.journalEvent);
        } else {
            EXPECT_EQ(pressEvent, written.end());
        }
        // Dismisses the gate so the next case's press reaches the screen.
        screen->dismiss(false);
        loop().runUntilIdle();
    }
    // Clears the gate's screens and points the push service at a separate state file for whatever
    // runs next.
    ui::Storyboard::main()->clear();
    sys::PushService::shared().resetForTesting(phone.dataRoot + "/push-after.json");
}

// ---- stop recording ----

TEST_F(WatchVCCommandsTest, StopRecordingPostsTheCodeAndEndsTheSameWayWhateverTheReply) {
    openScreen();
    openPanel();
    // The same course runs for a success and a failure, each reply 0.5 s late.
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        http->respond("set_stopRecording.php", {.statusCode = status, .delay = 0.5});
        const auto host = QZHUD::hostForView(screen->view());

        screen->stopRecording();
        // The progress overlay sits on the HUD host view while the request is under way.
        EXPECT_NE(ProgressOverlay::forView(*host), nullptr);
        const auto request = http->requestsTo("set_stopRecording.php").back();
        EXPECT_EQ(request.method, "POST");
        // A POST with a JSON body, unlike the GET commands above.
        EXPECT_EQ(json::parse(request.body), (json{{"codeValue", kCode}, {"stopRecording", "yes"}}));
        // The waiting text of the picture reads the same; the toast is one more label.
        const int pleaseWaitBefore = static_cast<int>(views::labelsShowing(*screen->view(), text("monitoring.please_wait")).size());

        // When the reply arrives the overlay goes and a toast with the please-wait text is added,
        // which is why the count rises by exactly one over the picture's own waiting text.
        loop().advance(0.5);
        EXPECT_EQ(ProgressOverlay::forView(*host), nullptr);
        EXPECT_EQ(static_cast<int>(views::labelsShowing(*screen->view(), text("monitoring.please_wait")).size()), pleaseWaitBefore + 1);
        // Gives the toast time to go before the next status counts the labels again.
        loop().advance(5);
    }
}

}  // namespace
