// The detection settings screen: what it shows from its inputs, what each control sends, the
// push-permission check before a detection is switched on, the stored recording length and the
// do-not-disturb hint.
#include <gtest/gtest.h>

#include "platform/base/UserDefaults.h"
#include "platform/system/PushService.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/MotionSettings.h"
#include "platform/ui/Label.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Switch.h"
#include "tests/monitor/settings/SettingsScreenFixture.h"

namespace {

using Sent = std::vector<std::string>;

// The four flags handed to the screen before it is shown. Designated initialisers leave every flag
// not named false.
struct Inputs {
    bool videoMotion = false;
    bool audioMotion = false;
    bool autoVideoOnServer = false;
    bool autoAudioOnServer = false;
};

class MotionSettingsTest : public SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // Each test starts with push notifications allowed, so switching a detection on is not
        // stopped by the permission check. The tests that need another answer change it after
        // this.
        allowNotifications(sys::PushPermission::authorized);
    }

    static void allowNotifications(sys::PushPermission permission) {
        // This changes the permission on the shared push service, which lasts until the next call
        // here.
        sys::PushService::shared().changePermissionInSettings(permission);
    }

    // The code argument lets a test open a second camera's screen. The what argument picks the
    // motion or sound texts and switches.
    std::shared_ptr<MotionSettings> open(const Inputs& inputs, const std::string& what = "motion",
                                         const std::string& code = kCode) {
        auto screen = std::make_shared<MotionSettings>();
        screen->setTranslationCode(code);
        screen->setWhat(what);
        screen->setVideoMotion(inputs.videoMotion);
        screen->setAudioMotion(inputs.audioMotion);
        screen->setAutoVideoOnServer(inputs.autoVideoOnServer);
        screen->setAutoAudioOnServer(inputs.autoAudioOnServer);
        return push(screen);
    }

    // A person's tap on a switch, and what follows on the main queue.
    void flip(const std::shared_ptr<ui::Switch>& control) {
        ASSERT_TRUE(press(*control));
        // The tap's work is queued on the main queue, so settle runs it before the test looks at
        // switches or requests.
        settle();
    }

    // A person's tap on a segment of the three the control shows side by side.
    static void pressSegment(const ui::SegmentedControl& control, int index) {
        const ui::Rect box = control.bounds();
        // The tap's x is the centre of the chosen third of the control. For a width of 300 and
        // index 2, that is 300 × 2.5 / 3 = 250 from minX.
        ASSERT_TRUE(pressAt(control, {box.minX() + box.width() * (index + 0.5) / 3, box.midY()}));
    }
};

TEST_F(MotionSettingsTest, AppearanceShowsRecordingOnlyWhenItsDetectionIsOnAndOneKindAtATime) {
    const struct Case {
        const char* name;
        Inputs inputs;
        bool saveOn, saveEnabled, segmentShown;
        bool saveAudioOn, saveAudioEnabled, segmentAudioShown;
    } cases[] = {
        {"motion recording without motion detection", {false, false, true, false}, false, false, false, false, false, false},
        {"motion recording on, sound detection on", {true, true, true, false}, true, true, true, false, false, false},
        {"sound recording on, motion detection on", {true, true, false, true}, false, false, false, true, true, true},
        {"both detections on, no recording", {true, true, false, false}, false, true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = open(c.inputs);
        EXPECT_EQ(screen->videoMotionSwitch()->isOn(), c.inputs.videoMotion);
        EXPECT_EQ(screen->audioMotionSwitch()->isOn(), c.inputs.audioMotion);
        EXPECT_EQ(screen->saveSwitch()->isOn(), c.saveOn);
        EXPECT_EQ(screen->saveSwitch()->isEnabled(), c.saveEnabled);
        EXPECT_EQ(!screen->segmentControl()->isHidden(), c.segmentShown);
        EXPECT_EQ(screen->saveSwitchAudio()->isOn(), c.saveAudioOn);
        EXPECT_EQ(screen->saveSwitchAudio()->isEnabled(), c.saveAudioEnabled);
        EXPECT_EQ(!screen->segmentControlAudio()->isHidden(), c.segmentAudioShown);
        leave();
    }
    EXPECT_TRUE(http->requests().empty()) << "opening the screen sends nothing";
}

TEST_F(MotionSettingsTest, WhatSelectsTheTexts) {
    const struct Case {
        const char* what;
        const char* title;
        const char* secondary;
    } cases[] = {
        {"motion", "monitoring.motion_title", "monitoring.motion_save"},
        {"audio", "monitoring.audiomotion_title", "monitoring.audiomotion_save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto screen = open({}, c.what);
        EXPECT_EQ(screen->titleLabel()->text(), text(c.title));
        EXPECT_EQ(screen->mainLabel()->text(), text(c.title));
        EXPECT_EQ(screen->secLabel()->text(), text(c.secondary));
        EXPECT_EQ(screen->defLabel()->text(), text("monitoring.motion_subtitle"));
        leave();
    }
    // A what other than "motion" or "audio" leaves the title empty.
    auto other = open({}, "light");
    EXPECT_EQ(other->titleLabel()->text(), "");
}

TEST_F(MotionSettingsTest, SwitchingADetectionOnSendsItWithRecordingOffAndOnlyTheDetectionText) {
    const struct Case {
        const char* name;
        bool motion;
        const char* detectionEndpoint;
        const char* recordingEndpoint;
        const char* onText;
        const char* recordingOffText;
    } cases[] = {
        {"motion", true, "send_videomotion.php", "send_auto_video.php", "monitoring.motion_alert_title_on",
         "monitoring.motion_alert_title_off_save"},
        {"sound", false, "send_audiomotion.php", "send_auto_audio.php", "monitoring.audiomotion_alert_title_on",
         "monitoring.audiomotion_alert_title_off_save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The detection's reply comes 0.5 s late, so the state before the reply can be told apart
        // from the state after it.
        http->respond(c.detectionEndpoint, {.delay = 0.5});
        auto screen = open({}, c.motion ? "motion" : "audio");
        const auto detection = c.motion ? screen->videoMotionSwitch() : screen->audioMotionSwitch();
        const auto recording = c.motion ? screen->saveSwitch() : screen->saveSwitchAudio();
        const auto segment = c.motion ? screen->segmentControl() : screen->segmentControlAudio();
        ASSERT_FALSE(recording->isEnabled());

        flip(detection);
        EXPECT_EQ(sent(c.detectionEndpoint), (Sent{"1"}));
        // The recording is sent off at once, in the same step as the detection.
        EXPECT_EQ(sent(c.recordingEndpoint), (Sent{"0"})) << "without waiting for the detection's reply";
        EXPECT_FALSE(recording->isOn());
        EXPECT_TRUE(recording->isEnabled());
        EXPECT_TRUE(segment->isHidden());
        EXPECT_FALSE(shows(c.recordingOffText));
        EXPECT_FALSE(shows(c.onText));

        // Only once the delayed reply arrives does the detection's on text appear, and the
        // recording-off text never does.
        loop().advance(0.5);
        EXPECT_TRUE(shows(c.onText));
        EXPECT_FALSE(shows(c.recordingOffText));
        // The text is gone 3 s later, which is its 2 s display plus a margin.
        loop().advance(2.0 + 1);
        EXPECT_FALSE(shows(c.onText));
        leave();
        http->clear();
    }
}

TEST_F(MotionSettingsTest, SwitchingADetectionOffNeedsNoPermissionAndLocksItsRecordingOff) {
    // With permission denied, switching off still goes through and nothing is presented. That
    // shows the permission check only guards switching on.
    allowNotifications(sys::PushPermission::denied);
    auto screen = open({.videoMotion = true, .autoVideoOnServer = true});
    ASSERT_TRUE(screen->saveSwitch()->isOn());

    flip(screen->videoMotionSwitch());
    EXPECT_EQ(sent("send_videomotion.php"), (Sent{"0"}));
    EXPECT_EQ(sent("send_auto_video.php"), (Sent{"0"}));
    EXPECT_FALSE(screen->saveSwitch()->isOn());
    EXPECT_FALSE(screen->saveSwitch()->isEnabled());
    EXPECT_TRUE(screen->segmentControl()->isHidden());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_TRUE(shows("monitoring.motion_alert_title_off"));
    EXPECT_FALSE(shows("monitoring.motion_alert_title_off_save"));
}

TEST_F(MotionSettingsTest, PermissionNotYetAskedFlipsTheSwitchBackUntilThePersonAccepts) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        // Each pass resets the shared push service with its own data file. setPromptAnswer then
        // fixes what the system prompt will answer.
        sys::PushService::shared().resetForTesting(dataRoot + (accept ? "/push-accept.json" : "/push-refuse.json"));
        sys::PushService::shared().setPromptAnswer(accept);
        auto screen = open({});

        ASSERT_TRUE(press(*screen->videoMotionSwitch()));
        // press alone does not run the loop. This runs it, with a limit of 10, until the service
        // has shown its first prompt.
        ASSERT_TRUE(loop().runUntil([] { return sys::PushService::shared().promptsShown() == 1; }, 10));
        EXPECT_FALSE(screen->videoMotionSwitch()->isOn()) << "off while the system prompt is up";
        EXPECT_TRUE(http->requests().empty());

        // settle delivers the answer. When accepted, the switch turns on and sends detection "1"
        // with recording "0". When refused, it stays off and nothing is sent.
        settle();
        EXPECT_EQ(screen->videoMotionSwitch()->isOn(), accept);
        EXPECT_EQ(sent("send_videomotion.php"), accept ? Sent{"1"} : Sent{});
        EXPECT_EQ(sent("send_auto_video.php"), accept ? Sent{"0"} : Sent{});
        leave();
        http->clear();
    }
}

TEST_F(MotionSettingsTest, PermissionDeniedShowsAllowInSettingsAndSendsNothing) {
    // The main storyboard is emptied and given the AllowSettings screens, so the denied check has
    // a screen to present. It is emptied again at the end so no other test sees them.
    ui::Storyboard::main()->clear();
    AllowSettings::registerScreens(*ui::Storyboard::main());
    allowNotifications(sys::PushPermission::denied);
    auto screen = open({}, "audio");

    flip(screen->audioMotionSwitch());
    // The presented screen is only checked after the presentation's full duration has passed.
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_FALSE(screen->audioMotionSwitch()->isOn());
    // The cast gives null if anything other than an AllowSettings screen was presented.
    auto allowSettings = std::dynamic_pointer_cast<AllowSettings>(screen->presentedViewController());
    ASSERT_NE(allowSettings, nullptr);
    EXPECT_TRUE(allowSettings->isAllowSettingsForPushNotifications());
    EXPECT_TRUE(http->requests().empty());
    ui::Storyboard::main()->clear();
}

TEST_F(MotionSettingsTest, TheRecordingSwitchShowsTheLengthAndItsTextOnlyWhenThePersonFlipsIt) {
    auto screen = open({.videoMotion = true, .audioMotion = true});

    // Both detections are on, so the recording switch is enabled. Turning it on shows the length
    // control and sends "1".
    flip(screen->saveSwitch());
    EXPECT_FALSE(screen->segmentControl()->isHidden());
    EXPECT_EQ(sent("send_auto_video.php"), (Sent{"1"}));
    EXPECT_TRUE(shows("monitoring.motion_alert_title_on_save"));

    // Waiting for the previous text to go means the next shows() check sees only the text from the
    // second flip.
    loop().advance(2.0 + 1);
    flip(screen->saveSwitch());
    EXPECT_TRUE(screen->segmentControl()->isHidden());
    EXPECT_EQ(sent("send_auto_video.php"), (Sent{"1", "0"}));
    EXPECT_TRUE(shows("monitoring.motion_alert_title_off_save"));
    leave();

    // The sound screen shows the sound recording switch.
    screen = open({.videoMotion = true, .audioMotion = true}, "audio");
    flip(screen->saveSwitchAudio());
    EXPECT_EQ(sent("send_auto_audio.php"), (Sent{"1"}));
    EXPECT_TRUE(shows("monitoring.audiomotion_alert_title_on_save"));
}

// The camera never heard of a failed change: the switch the person flipped goes back, so the
// screen does not claim a detection or a recording that is not running.
TEST_F(MotionSettingsTest, AFailedCommandShowsNothingAndPutsTheFlippedSwitchBack) {
    using SwitchOf = const std::shared_ptr<ui::Switch>& (MotionSettings::*)() const;
    const struct Case {
        const char* name;
        Inputs inputs;
        const char* what;
        SwitchOf flipped;
        const char* endpoint;
        const char* sent;
        SwitchOf recording;
        bool recordingEnabled;
        const std::shared_ptr<ui::SegmentedControl>& (MotionSettings::*segment)() const;
        const char* successText;
    } cases[] = {
        {"motion detection on", {}, "motion", &MotionSettings::videoMotionSwitch, "send_videomotion.php", "1",
         &MotionSettings::saveSwitch, false, &MotionSettings::segmentControl, "monitoring.motion_alert_title_on"},
        {"sound detection off", {.audioMotion = true}, "audio", &MotionSettings::audioMotionSwitch, "send_audiomotion.php", "0",
         &MotionSettings::saveSwitchAudio, true, &MotionSettings::segmentControlAudio,
         "monitoring.audiomotion_alert_title_off"},
        {"recording on motion on", {.videoMotion = true}, "motion", &MotionSettings::saveSwitch, "send_auto_video.php", "1",
         &MotionSettings::saveSwitch, true, &MotionSettings::segmentControl, "monitoring.motion_alert_title_on_save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->respond(c.endpoint, {.statusCode = 500});
        auto screen = open(c.inputs, c.what);
        // The state before the flip is noted so the check below can see the switch returned to it.
        const bool wasOn = ((*screen).*c.flipped)()->isOn();

        flip(((*screen).*c.flipped)());
        EXPECT_EQ(sent(c.endpoint), (Sent{c.sent}));
        EXPECT_EQ(((*screen).*c.flipped)()->isOn(), wasOn);
        // In the third row the flipped switch is the recording switch itself, so this and the
        // check above both expect it off. In the second row, sound detection ends up on again, so
        // its recording switch stays enabled.
        EXPECT_FALSE(((*screen).*c.recording)()->isOn());
        EXPECT_EQ(((*screen).*c.recording)()->isEnabled(), c.recordingEnabled);
        EXPECT_TRUE(((*screen).*c.segment)()->isHidden());
        EXPECT_FALSE(shows(c.successText));
        leave();
        // Recorded requests are cleared, and a default response is set for ".php" before the next
        // case sets its own 500.
        http->clear();
        http->respond(".php", {});
    }
}

TEST_F(MotionSettingsTest, TheChosenLengthIsSentInSecondsAndRememberedForEveryCamera) {
    const struct Case {
        const char* name;
        bool motion;
        const char* endpoint;
        const char* key;
    } cases[] = {
        {"motion", true, "send_auto_video_time.php", MotionSettings::kSelectedSegmentVideoKey},
        {"sound", false, "send_auto_audio_time.php", MotionSettings::kSelectedSegmentAudioKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both detections are on and this kind's recording is on, so its length control is shown
        // and can be pressed.
        auto screen = open({true, true, c.motion, !c.motion}, c.motion ? "motion" : "audio");
        const auto segmentOf = [&c](const MotionSettings& s) { return c.motion ? s.segmentControl() : s.segmentControlAudio(); };
        // With no length stored, the control starts at index 0.
        EXPECT_EQ(segmentOf(*screen)->selectedSegmentIndex(), 0) << "never chosen";

        for (const int index : {2, 1, 2}) pressSegment(*segmentOf(*screen), index);
        loop().runUntilIdle();
        // Each press sends its own length: index 2 gives "60" and index 1 gives "30".
        EXPECT_EQ(sent(c.endpoint), (Sent{"60", "30", "60"}));
        // The last index pressed, 2, is what is stored.
        EXPECT_EQ(base::UserDefaults::standard().integerForKey(c.key), 2);
        // Changing the length shows no recording text.
        EXPECT_FALSE(shows("monitoring.motion_alert_title_on_save"));
        leave();

        // A screen for another camera code opens on the same stored index, because the key is not
        // tied to a camera.
        auto another = open({true, true, c.motion, !c.motion}, c.motion ? "motion" : "audio", "WXYZ6789");
        EXPECT_EQ(segmentOf(*another)->selectedSegmentIndex(), 2);
        leave();
    }
}

TEST_F(MotionSettingsTest, NoSelectedSegmentSendsZeroSeconds) {
    auto screen = open({.videoMotion = true, .autoVideoOnServer = true});
    // A tap cannot select no segment, so the index is set directly and the handler is called by
    // hand. With no segment the length sent is "0".
    screen->segmentControl()->setSelectedSegmentIndex(ui::SegmentedControl::kNoSegment);
    screen->selectSegmentVideo(*screen->segmentControl());
    loop().runUntilIdle();
    EXPECT_EQ(sent("send_auto_video_time.php"), (Sent{"0"}));
}

TEST_F(MotionSettingsTest, TheDoNotDisturbHintShowsOncePerRun2Point3SecondsAfterTheFirstSwitchOn) {
    auto screen = open({});
    flip(screen->videoMotionSwitch());
    // At 2.2 s after the switch there is no hint yet, and at 2.4 s there is.
    loop().advance(2.3 - 0.1);
    EXPECT_FALSE(shows("detector.dnd_hint"));
    loop().advance(0.2);
    EXPECT_TRUE(shows("detector.dnd_hint"));
    // At 7.1 s the hint is still up, and at 8.1 s it is gone. That matches 5 s on screen starting
    // from 2.3 s.
    loop().advance(5.0 - 0.3);
    EXPECT_TRUE(shows("detector.dnd_hint")) << "up for 5 s";
    loop().advance(1.0);
    EXPECT_FALSE(shows("detector.dnd_hint"));
    leave();

    // A second screen and the other detection, still in the same run, gets no hint.
    screen = open({}, "audio");
    flip(screen->audioMotionSwitch());
    loop().advance(2.3 + 0.2);
    EXPECT_FALSE(shows("detector.dnd_hint")) << "once per run";
}

TEST_F(MotionSettingsTest, TheDoNotDisturbHintIsDroppedWhenThePersonHasLeft) {
    auto screen = open({});
    flip(screen->videoMotionSwitch());
    // Leaving before 2.3 s drops the hint. It is neither shown elsewhere nor left in the screen's
    // own view.
    leave();
    loop().advance(2.3 + 0.2);
    EXPECT_FALSE(shows("detector.dnd_hint"));
    EXPECT_FALSE(views::showsText(*screen->view(), text("detector.dnd_hint")));

    // Even a dropped hint uses up the run's single hint.
    auto again = open({});
    flip(again->videoMotionSwitch());
    loop().advance(2.3 + 0.2);
    EXPECT_FALSE(shows("detector.dnd_hint")) << "the run's one hint was used";
}

}  // namespace
