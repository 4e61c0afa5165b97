// The home screen: the two roles with their permissions, the opened push retried until the
// screen is settled, the connect link's code, the first-start decision and the review moment.
#include <gtest/gtest.h>

#include "core/AppKeys.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "platform/system/NotificationPermission.h"
#include "platform/ui/Button.h"
#include "tests/account/roads/PhoneScreensFixture.h"
#include "tests/support/Press.h"

namespace {

// Fixture for the home screen. Every case starts with push permission authorized, and helpers wait
// out permission queries, pass the camera primer and preset the push defaults.
class HomeVCTest : public PhoneScreensTest {
protected:
    void SetUp() override {
        PhoneScreensTest::SetUp();
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
    }

    void settleQueries() {
        // Notification permission is answered asynchronously. Waiting up to 10 for no queries in
        // flight keeps those answers from landing after a check.
        ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
        settle();
    }

    // The person taps on through the camera and microphone primer when it shows.
    void passPrimer() {
        settle();
        // The primer only appears for some permission states; when nothing is presented, the
        // helper does nothing.
        if (auto primer = std::dynamic_pointer_cast<QZPrimerScreen>(home->presentedViewController())) {
            ASSERT_TRUE(press(primer->primaryButton()));
            settle();
        }
    }

    // Writes the defaults an opened recording push leaves behind: the start flag, the code to open
    // and the self-camera code, which is empty unless the push is for this phone's camera.
    void askedForPush(const std::string& code, const std::string& selfCode = "") {
        defaults().setBool(true, DefaultsKey::kStartRecording);
        defaults().setString(code, DefaultsKey::kTranslationCodeToRecord);
        defaults().setString(selfCode, DefaultsKey::kPushSelfCamCode);
    }

    // Asks for the microphone once, with the answer preset, and waits up to 5 for the callback.
    // That makes the permission already asked before the home screen launches. The callback writes
    // an atomic flag that the wait loop reads.
    static void microphoneAsked(bool granted) {
        auto& session = media::AudioSession::shared();
        session.setRecordPermissionAnswer(granted);
        std::atomic<bool> answered{false};
        session.requestRecordPermission([&answered](bool) { answered = true; });
        ASSERT_TRUE(loop().runUntil([&answered] { return answered.load(); }, 5));
    }
};

// The camera screen opens only when the camera ends up authorized and the microphone granted,
// whether answered now or before. In every other case the home screen stays on top and presents
// the allow-settings screen.
TEST_F(HomeVCTest, TheCameraRoadPassesBothPermissionsOrEndsOnTheSettingsScreen) {
    struct Case {
        const char* name;
        sys::CameraAuthorizationStatus camera;
        bool cameraAnswer;
        std::optional<bool> microphoneAskedBefore;
        bool microphoneAnswer;
        bool cameraScreenOpens;
    } cases[] = {
        {"both allowed before", sys::CameraAuthorizationStatus::authorized, true, true, true, true},
        {"both asked now and granted", sys::CameraAuthorizationStatus::notDetermined, true, std::nullopt, true, true},
        {"camera granted, microphone refused", sys::CameraAuthorizationStatus::notDetermined, true, std::nullopt, false,
         false},
        {"camera refused at the prompt", sys::CameraAuthorizationStatus::notDetermined, false, std::nullopt, true, false},
        {"camera denied in Settings", sys::CameraAuthorizationStatus::denied, true, true, true, false},
        {"microphone denied before", sys::CameraAuthorizationStatus::authorized, true, false, true, false},
    };
    pastFirstStart();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both permission singletons are reset on each pass, so one case's answers do not carry
        // into the next.
        sys::CameraPermission::shared().resetForTesting();
        media::AudioSession::shared().resetForTesting();
        sys::CameraPermission::shared().setAuthorizationStatus(c.camera);
        sys::CameraPermission::shared().setAnswer(c.cameraAnswer);
        // A nullopt here means the microphone was never asked before launch, so the preset answer
        // is given at the prompt the camera road raises.
        if (c.microphoneAskedBefore) microphoneAsked(*c.microphoneAskedBefore);
        media::AudioSession::shared().setRecordPermissionAnswer(c.microphoneAnswer);
        launchHome();
        settleQueries();

        ASSERT_TRUE(press(home->streamButton()));
        passPrimer();
        // Waits for either outcome: a screen pushed over home, or something presented on it.
        settleUntil([&] { return top() != home || home->presentedViewController() != nullptr; });

        EXPECT_EQ(top()->storyboardIdentifier(), c.cameraScreenOpens ? kCameraScreen : HomeVC::kStoryboardIdentifier);
        const auto presented = home->presentedViewController();
        EXPECT_EQ(presented && presented->storyboardIdentifier() == HomeVC::kAllowSettingsIdentifier, !c.cameraScreenOpens);
        // The window, stack and home screen are released so the next case launches from scratch.
        window.reset();
        navigation.reset();
        home.reset();
        settle();
    }
}

TEST_F(HomeVCTest, TheMonitorRoadOpensTheCameraList) {
    pastFirstStart();
    launchHome();
    settleQueries();
    ASSERT_TRUE(press(home->watchButton()));
    settle();
    EXPECT_NE(std::dynamic_pointer_cast<MainVC>(top()), nullptr);
}

TEST_F(HomeVCTest, AnOpenedPushOpensTheLiveViewOnceTheScreenIsSettled) {
    pastFirstStart();
    launchHome();
    settleQueries();
    // Another screen covers the home screen for a second.
    auto cover = std::make_shared<ui::ViewController>();
    home->present(cover, false);
    askedForPush("QRST2345");
    base::NotificationCenter::defaultCenter().post(AppNotification::kRecordingPush);
    loop().runUntilIdle();
    loop().advance(1.0);
    EXPECT_EQ(top(), home) << "nothing opens while covered";
    cover->dismiss(false);
    loop().advance(0.05);  // the attempt of 1.05 s, the fourth retry
    settle();

    auto live = liveView();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->inputs.codeValue, "QRST2345");
    // A push-opened live view is not asked to start recording, and the start flag is cleared once
    // it is used.
    EXPECT_FALSE(live->inputs.isNeedToStartRecording);
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kStartRecording));
    EXPECT_TRUE(phone.journalHas("mon_push_open_3"));
}

TEST_F(HomeVCTest, APushCoveredForMoreThanTwentyOneSecondsWaitsForTheNextAppearance) {
    pastFirstStart();
    launchHome();
    settleQueries();
    auto cover = std::make_shared<ui::ViewController>();
    home->present(cover, false);
    askedForPush("QRST2345");
    base::NotificationCenter::defaultCenter().post(AppNotification::kRecordingPush);
    loop().runUntilIdle();
    // Twenty-five one-second steps keep home covered past 21 s, so the retries stop while the
    // start flag stays set.
    for (int i = 0; i < 25; ++i) loop().advance(1);
    cover->dismiss(false);
    settle(2);
    EXPECT_EQ(top(), home) << "the attempts were given up";
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kStartRecording)) << "the flag stays set";

    // The next appearance of the home screen starts over and opens the camera.
    ASSERT_TRUE(press(home->watchButton()));
    // The watch button pushes the camera list and the pop brings home back into view. That
    // appearance is what starts the push handling over.
    settle();
    navigation->popViewController(false);
    settle();
    ASSERT_NE(liveView(), nullptr);
    EXPECT_EQ(liveView()->inputs.codeValue, "QRST2345");
}

TEST_F(HomeVCTest, APushWithABadCodeClearsTheFlagsAndOpensNothing) {
    pastFirstStart();
    launchHome();
    settleQueries();
    // A seven-character code fails the check. recordingPush is called directly, and it clears the
    // start flag and sets the self-camera code to an empty string.
    askedForPush("QRST234", "QRST234");
    home->recordingPush();
    settle();
    EXPECT_EQ(top(), home);
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kStartRecording));
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kPushSelfCamCode), "");
}

TEST_F(HomeVCTest, APushForThisPhonesOwnCameraTakesTheCameraRoad) {
    pastFirstStart();
    // The camera is authorized and the microphone granted beforehand, so the push for this phone's
    // own code reaches the camera screen rather than the settings screen.
    sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::authorized);
    microphoneAsked(true);
    launchHome();
    settleQueries();
    askedForPush(kOwnCode, kOwnCode);
    home->recordingPush();
    passPrimer();
    settleUntil([&] { return top() != home; });
    EXPECT_EQ(top()->storyboardIdentifier(), kCameraScreen);
    EXPECT_TRUE(phone.journalHas("mon_push_open_self_cam"));
}

TEST_F(HomeVCTest, AFirstStartFromAConnectLinkSkipsTheTutorialAndConnects) {
    // The pending connect code is set before the first launch. The stack that results is home,
    // code entry and the live view, with code entry at index 1.
    defaults().setString("LINK2345", DefaultsKey::kPendingConnectCode);
    launchHome();
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr) << "no tutorial";
    EXPECT_EQ(defaults().stringForKey("firstStart"), "NO");
    ASSERT_NE(liveView(), nullptr) << "code entry opened and connected by itself";
    EXPECT_EQ(liveView()->inputs.codeValue, "LINK2345");
    EXPECT_FALSE(defaults().stringForKey(DefaultsKey::kPendingConnectCode).has_value());
    ASSERT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_NE(std::dynamic_pointer_cast<CodeVC>(navigation->viewControllers()[1]), nullptr);
}

TEST_F(HomeVCTest, TheFirstStartShowsTheTutorialAndALaterOneTheSignInOnce) {
    launchHome();
    // On a first start the tutorial is presented at once, even before any settling.
    auto tutorial = home->presentedViewController();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->storyboardIdentifier(), HomeVC::kTutorialIdentifier);
    window.reset();
    navigation.reset();
    home.reset();
    settle();

    // The launch state is reset and firstStart set to "NO", so this launch counts as a later
    // start. With nothing to remind about, the sign-in screen ends on top.
    AllowSettings::resetLaunchStateForTesting();
    defaults().setString("NO", "firstStart");
    launchHome();
    settleQueries();
    EXPECT_EQ(top()->storyboardIdentifier(), "Login") << "the reminder showed nothing, so the sign-in opens";
}

// The journal keeps every launch's events, so each pass counts the new "review_prompt_due" events
// as a difference. Of 49, 51 and 50 runs, only 50 gives 50 % 50 == 0 and adds one event.
TEST_F(HomeVCTest, TheReviewIsDueOnEveryFiftiethLaunch) {
    pastFirstStart();
    const auto dueCount = [this] {
        const auto events = phone.journal();
        return std::count(events.begin(), events.end(), "review_prompt_due");
    };
    for (int runs : {49, 51, 50}) {
        SCOPED_TRACE(runs);
        const auto dueBefore = dueCount();
        defaults().setInteger(runs, DefaultsKey::kRunsToShowReview);
        launchHome();
        EXPECT_EQ(dueCount() - dueBefore, runs % 50 == 0 ? 1 : 0);
        window.reset();
        navigation.reset();
        home.reset();
        settle();
    }
}

}  // namespace
