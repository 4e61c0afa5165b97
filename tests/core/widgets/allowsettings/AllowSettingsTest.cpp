/*
 * Tests the push-notification permission screen: the per-launch gate that lets nagging methods
 * through on chosen launches, and which screen each presenting method shows for each permission.
 * It also covers the one-screen-per-launch flag, a presenter that is already busy, the buttons,
 * and the texts and colours of each variant. Each test starts with fresh defaults and push files
 * in the temporary folder, English as the language, the screens registered on the main storyboard,
 * and a window whose root is the presenter. Permission queries may answer on other threads, so
 * settle() waits until none are in flight, runs the main loop and finishes presentations, and
 * Heard keeps its fields in atomics.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/QZLocalizationSystem.h"
#include "core/widgets/AllowSettings.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/PushService.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace {

using sys::PushPermission;

const std::string kPrePromptDefault =
    "Turn on notifications to get instant motion and sound alerts from your cameras, recording updates and voice "
    "messages.";
const std::string kCameraText = "Turn on notifications so the app can warn you if this phone stops filming.";
const std::string kMonitorText =
    "Turn on notifications so the app can warn you when the camera goes offline, the picture stops coming, or the "
    "app on the camera phone is minimised.";
const std::string kPushSettingsText = "In order to use the app push notifications must be allowed.";
const std::string kSettingsHint = "In the phone settings, find app Zorvik and enable access to the shown options.";

// What one callback heard: how often, the last answer, and on which thread.
struct Heard {
    std::atomic<int> calls{0};
    std::atomic<bool> value{false};
    std::atomic<bool> onMainThread{false};

    // The answer and the thread are stored before the count goes up, so a test that sees the new
    // count also sees that call's value and thread.
    std::function<void(bool)> callback() {
        return [this](bool answer) {
            value = answer;
            onMainThread = base::RunLoop::isMainThread();
            ++calls;
        };
    }
};

class AllowSettingsTest : public ManualClockTest {
protected:
    void SetUp() override {
        // Every test starts as a newly installed application.
        defaultsPath = base::Paths::temporary() + "/allow.defaults.json";
        const std::string pushPath = base::Paths::temporary() + "/allow.push.json";
        // Removing both files before the resets makes the defaults and the push state start empty.
        std::filesystem::remove(defaultsPath);
        std::filesystem::remove(pushPath);
        base::UserDefaults::resetStandardForTesting(defaultsPath);
        // English is set before localization is reset, so the screen texts match the English
        // constants.
        base::UserDefaults::standard().setObject(nlohmann::json::array({"en"}), "AppleLanguages");
        QZLocalizationSystem::resetForTesting();
        sys::PushService::shared().resetForTesting(pushPath);
        // Registering the screens makes instantiateViewController with kStoryboardIdentifier yield
        // an AllowSettings.
        AllowSettings::registerScreens(*ui::Storyboard::main());
        openWindow();
    }

    void TearDown() override {
        // Settling here lets queries started by the test finish before the clock test ends.
        settle();
        ManualClockTest::TearDown();
    }

    void openWindow() {
        // Replaces the window and presenter, giving each table case a presenter with nothing
        // presented.
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
    }

    // A new process: the stored counter read afresh, the gate and the flag forgotten.
    void relaunch() {
        // Defaults are reloaded from the same file, so the stored counter survives, while the
        // reset forgets the in-memory gate and flag.
        base::UserDefaults::resetStandardForTesting(defaultsPath);
        AllowSettings::resetLaunchStateForTesting();
    }

    static void setPermission(PushPermission permission) {
        sys::PushService::shared().changePermissionInSettings(permission);
    }

    // Lets every settings query answer, the hops to the main thread run and presentations finish.
    void settle() {
        // The test fails if permission queries are still in flight after the limit of 10.
        ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
        loop().runUntilIdle();
        // Advancing by one presentation duration completes any pending present or dismiss.
        loop().advance(ui::ViewController::kPresentationDuration);
    }

    std::shared_ptr<AllowSettings> shownScreen() const {
        // Null when nothing is presented or when the presented screen is not an AllowSettings.
        return std::dynamic_pointer_cast<AllowSettings>(presenter->presentedViewController());
    }

    void dismissShown() {
        if (auto shown = presenter->presentedViewController()) shown->dismiss(false);
    }

    std::string defaultsPath;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
};

TEST_F(AllowSettingsTest, TheGateOpensOnTheFirstLaunchAndEveryTenthCountedOnce) {
    for (int launch = 1; launch <= 21; ++launch) {
        SCOPED_TRACE(launch);
        relaunch();
        // The gate is open on launch 1 and on each multiple of 10; for example, launch 10 opens it
        // and launch 11 does not.
        const bool expected = launch == 1 || launch == 10 || launch == 20;
        EXPECT_EQ(AllowSettings::shouldNagThisLaunch(), expected);
        // Asking twice in one launch gives the same answer and counts only once, so the counter
        // equals the launch number.
        EXPECT_EQ(AllowSettings::shouldNagThisLaunch(), expected);
        EXPECT_EQ(base::UserDefaults::standard().integerForKey(AllowSettings::kLaunchSeqKey), launch);
    }
    // The count was written to the file at once, and a launch that never asks does not count.
    relaunch();
    relaunch();
    EXPECT_EQ(base::UserDefaults::standard().integerForKey(AllowSettings::kLaunchSeqKey), 21);
    EXPECT_FALSE(AllowSettings::shouldNagThisLaunch());
    // Asking on launch 22 counts it, and 22 is not a gate launch.
    EXPECT_EQ(base::UserDefaults::standard().integerForKey(AllowSettings::kLaunchSeqKey), 22);
}

// The five presenting methods under test, and what each may put on screen.
enum class Method { ifNeeded, bypassing, camera, monitor, allowSettings };
enum class Shown { nothing, prePrompt, pushSettings };

struct MethodCase {
    Method method;
    PushPermission permission;
    Shown shown;
    std::string topText;
};

// Calls the method; `heard` gets its didPresent or completion, when it has one.
void call(Method method, const std::shared_ptr<ui::ViewController>& presenter, Heard& heard, Heard* outcome = nullptr) {
    // Null when no outcome Heard is given; only the bypassing and monitor methods take one.
    auto outcomeCallback = outcome ? outcome->callback() : nullptr;
    switch (method) {
    // This method takes no callback, so heard stays at zero calls.
    case Method::ifNeeded: AllowSettings::presentPushPrePromptIfNeededFromViewContoller(presenter); break;
    case Method::bypassing:
        AllowSettings::presentPrePromptBypassingGateFrom(presenter, "Custom text", heard.callback(), outcomeCallback);
        break;
    case Method::camera:
        AllowSettings::presentPushPrePromptBypassingGateFromViewContoller(presenter, heard.callback());
        break;
    case Method::monitor:
        AllowSettings::presentMonitorPushPrePromptFromViewContoller(presenter, heard.callback(), outcomeCallback);
        break;
    case Method::allowSettings:
        AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(presenter, heard.callback());
        break;
    }
}

TEST_F(AllowSettingsTest, EachMethodShowsWhatThePermissionCallsFor) {
    const std::map<Method, std::string> names = {{Method::ifNeeded, "ifNeeded"},
                                                 {Method::bypassing, "bypassing"},
                                                 {Method::camera, "camera"},
                                                 {Method::monitor, "monitor"},
                                                 {Method::allowSettings, "allowSettings"}};
    // Only these six pairs show a screen; the loop below adds every other method and permission
    // pair as showing nothing, 19 more for 25 cases in all.
    std::vector<MethodCase> cases = {
        {Method::ifNeeded, PushPermission::notDetermined, Shown::prePrompt, kPrePromptDefault},
        {Method::ifNeeded, PushPermission::denied, Shown::pushSettings, kPushSettingsText},
        {Method::bypassing, PushPermission::notDetermined, Shown::prePrompt, "Custom text"},
        {Method::camera, PushPermission::notDetermined, Shown::prePrompt, kCameraText},
        {Method::monitor, PushPermission::notDetermined, Shown::prePrompt, kMonitorText},
        {Method::allowSettings, PushPermission::denied, Shown::pushSettings, kPushSettingsText},
    };
    // Everything else shows nothing: the pre-prompts only for a permission never asked, the
    // Settings screen only for a refused one.
    for (auto method : {Method::ifNeeded, Method::bypassing, Method::camera, Method::monitor, Method::allowSettings}) {
        for (auto permission : {PushPermission::denied, PushPermission::authorized, PushPermission::provisional,
                                PushPermission::ephemeral, PushPermission::notDetermined}) {
            const bool listed = std::any_of(cases.begin(), cases.end(), [&](const MethodCase& c) {
                return c.method == method && c.permission == permission;
            });
            const bool ifNeededDenied = method == Method::ifNeeded && permission == PushPermission::denied;
            if (!listed && !ifNeededDenied) cases.push_back({method, permission, Shown::nothing, ""});
        }
    }

    for (const auto& c : cases) {
        // The permission is printed as its integer value.
        SCOPED_TRACE(names.at(c.method) + " with permission " + std::to_string(static_cast<int>(c.permission)));
        openWindow();
        // Removing the counter and resetting the launch state makes every case a first launch with
        // its gate open and its flag clear.
        base::UserDefaults::standard().removeObjectForKey(AllowSettings::kLaunchSeqKey);
        AllowSettings::resetLaunchStateForTesting();
        setPermission(c.permission);

        Heard heard;
        call(c.method, presenter, heard);
        // The Settings method is not held to this, because it may answer from the query's own
        // thread.
        if (c.method != Method::allowSettings) {
            EXPECT_EQ(heard.calls, 0) << "answered before returning to the main loop";
        }
        settle();

        auto shown = shownScreen();
        // The flag is set exactly when a screen is shown.
        EXPECT_EQ(shown != nullptr, c.shown != Shown::nothing);
        EXPECT_EQ(AllowSettings::pushScreenShownThisLaunch(), c.shown != Shown::nothing);
        // The if-needed method has no callback to check.
        if (c.method != Method::ifNeeded) {
            EXPECT_EQ(heard.calls, 1);
            EXPECT_EQ(heard.value, c.shown != Shown::nothing);
            // Pre-prompt answers always come on the main thread; the Settings method answers a
            // permission that is not refused on the query's own thread.
            const bool notRefused = c.method == Method::allowSettings && c.permission != PushPermission::denied;
            // For example, the Settings method with permission authorized must answer off the main
            // thread, while with permission denied it answers on it.
            EXPECT_EQ(heard.onMainThread, !notRefused);
        }
        if (shown) {
            // The shown screen's mode, top text and identifier must match the variant the case
            // expects.
            EXPECT_EQ(shown->isPrePrompt(), c.shown == Shown::prePrompt);
            EXPECT_EQ(shown->isAllowSettingsForPushNotifications(), c.shown == Shown::pushSettings);
            EXPECT_EQ(shown->topLabel()->text(), c.topText);
            EXPECT_EQ(shown->storyboardIdentifier(), AllowSettings::kStoryboardIdentifier);
        }
    }
}

TEST_F(AllowSettingsTest, AtMostOnePushScreenAppearsPerLaunch) {
    setPermission(PushPermission::denied);
    Heard first;
    // Refused permission with the gate open: the Settings screen appears and the answer is true.
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(presenter, first.callback());
    settle();
    ASSERT_TRUE(shownScreen());
    EXPECT_TRUE(first.value);
    // Dismissing the screen does not clear the flag.
    dismissShown();

    // The flag stops the second call at once, on the caller's thread.
    Heard second;
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(presenter, second.callback());
    EXPECT_EQ(second.calls, 1);
    EXPECT_FALSE(second.value);
    // The if-needed method is stopped by the flag too, both for a refused permission and for one
    // never asked.
    AllowSettings::presentPushPrePromptIfNeededFromViewContoller(presenter);
    setPermission(PushPermission::notDetermined);
    AllowSettings::presentPushPrePromptIfNeededFromViewContoller(presenter);
    Heard camera, monitor, outcome;
    // The camera and monitor methods bypass the gate but not the flag: both answer no on the main
    // thread.
    call(Method::camera, presenter, camera);
    call(Method::monitor, presenter, monitor, &outcome);
    settle();
    EXPECT_FALSE(shownScreen());
    EXPECT_EQ(camera.calls, 1);
    EXPECT_FALSE(camera.value);
    EXPECT_TRUE(camera.onMainThread);
    EXPECT_EQ(monitor.calls, 1);
    EXPECT_FALSE(monitor.value);
    // With no screen shown there is no system prompt, so the outcome callback never runs.
    EXPECT_EQ(outcome.calls, 0);

    // A new launch lets an ungated pre-prompt through once more.
    relaunch();
    Heard again;
    // The camera call shows its screen and sets the flag, so the monitor call right after it gets
    // no.
    call(Method::camera, presenter, again);
    Heard after;
    call(Method::monitor, presenter, after);
    settle();
    EXPECT_TRUE(again.value);
    EXPECT_FALSE(after.value);
    EXPECT_EQ(shownScreen()->topLabel()->text(), kCameraText);
}

TEST_F(AllowSettingsTest, AScreenMadeFromTheStoryboardByOthersLeavesTheFlagClear) {
    // A screen instantiated and presented directly, outside the presenting methods, must leave the
    // flag clear.
    auto screen = ui::Storyboard::main()->instantiateViewController(AllowSettings::kStoryboardIdentifier);
    ASSERT_TRUE(std::dynamic_pointer_cast<AllowSettings>(screen));
    presenter->present(screen, false);
    dismissShown();
    EXPECT_FALSE(AllowSettings::pushScreenShownThisLaunch());
}

TEST_F(AllowSettingsTest, AClosedGateStopsOnlyTheGatedMethods) {
    // Asking here counts launch 1, so after the relaunch the Settings method counts launch 2,
    // where the gate is closed.
    AllowSettings::shouldNagThisLaunch();
    relaunch();  // the second launch
    setPermission(PushPermission::denied);
    Heard settings;
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(presenter, settings.callback());
    EXPECT_EQ(settings.calls, 1);  // at once, on the caller's thread
    EXPECT_FALSE(settings.value);
    // The if-needed method is gated as well, so nothing appears.
    AllowSettings::presentPushPrePromptIfNeededFromViewContoller(presenter);
    settle();
    EXPECT_FALSE(shownScreen());

    setPermission(PushPermission::notDetermined);
    AllowSettings::presentPushPrePromptIfNeededFromViewContoller(presenter);
    settle();
    EXPECT_FALSE(shownScreen());
    Heard monitor;
    // The monitor method ignores the gate and shows its pre-prompt on this closed-gate launch.
    call(Method::monitor, presenter, monitor);
    settle();
    EXPECT_TRUE(monitor.value);
    EXPECT_TRUE(shownScreen());
}

TEST_F(AllowSettingsTest, ABusyPresenterGetsNoAndKeepsTheFlagClear) {
    auto other = std::make_shared<ui::ViewController>();
    // The presenter is already presenting another screen.
    presenter->present(other, false);

    setPermission(PushPermission::notDetermined);
    Heard camera;
    call(Method::camera, presenter, camera);
    settle();
    // The camera method finds the presenter busy and answers no on the main thread.
    EXPECT_EQ(camera.calls, 1);
    EXPECT_FALSE(camera.value);
    EXPECT_TRUE(camera.onMainThread);

    setPermission(PushPermission::denied);
    Heard settings;
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(presenter, settings.callback());
    settle();
    EXPECT_EQ(settings.calls, 1);
    EXPECT_FALSE(settings.value);
    EXPECT_TRUE(settings.onMainThread);
    // The other screen stays, and the flag is not set because nothing of its own was shown.
    EXPECT_EQ(presenter->presentedViewController(), other);
    EXPECT_FALSE(AllowSettings::pushScreenShownThisLaunch());

    // Once the presenter is free the same launch can still show its one screen.
    other->dismiss(false);
    Heard retry;
    // The gate was opened by the first call and stays open for this launch, so the retry shows the
    // Settings screen.
    AllowSettings::presentAllowSettingsForPushNotificationsIfNeededFromViewContoller(presenter, retry.callback());
    settle();
    EXPECT_TRUE(retry.value);
    EXPECT_TRUE(shownScreen());
}

TEST_F(AllowSettingsTest, AcceptingThePrePromptAsksTheSystemAndReportsTheAnswer) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        // A new window and a new launch for each answer keep the flag from the first pass out of
        // the second.
        openWindow();
        relaunch();
        setPermission(PushPermission::notDetermined);
        // Scripts how the system prompt will be answered.
        sys::PushService::shared().setPromptAnswer(accept);
        const int promptsBefore = sys::PushService::shared().promptsShown();
        Heard didPresent, outcome;
        call(Method::monitor, presenter, didPresent, &outcome);
        settle();
        auto screen = shownScreen();
        ASSERT_TRUE(screen);
        // On the pre-prompt, the primary button accepts.
        EXPECT_EQ(screen->skipButton()->title(), "Turn on notifications");

        // Capture starts just before the press, so the lines belong to this press.
        base::Log::startCapture();
        press(screen->skipButton());
        EXPECT_EQ(sys::PushService::shared().promptsShown(), promptsBefore);  // not before the screen is gone
        settle();
        auto lines = base::Log::stopCapture();
        EXPECT_FALSE(shownScreen());
        // Exactly one system prompt, shown after the screen was dismissed.
        EXPECT_EQ(sys::PushService::shared().promptsShown(), promptsBefore + 1);
        EXPECT_EQ(sys::PushService::shared().permission(),
                  accept ? PushPermission::authorized : PushPermission::denied);
        EXPECT_EQ(outcome.calls, 1);
        // The outcome reports the system prompt's answer on the main thread.
        EXPECT_EQ(outcome.value, accept);
        EXPECT_TRUE(outcome.onMainThread);
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string("User accepted notifications: ") + (accept ? "1" : "0")),
                  lines.end());
    }
}

TEST_F(AllowSettingsTest, NotNowAnswersNoOnceTheScreenIsGoneWithoutTheSystemRequest) {
    Heard didPresent, outcome;
    call(Method::bypassing, presenter, didPresent, &outcome);
    settle();
    auto screen = shownScreen();
    ASSERT_TRUE(screen);
    // UI automation finds "Not now" by its identifier.
    auto notNow = std::dynamic_pointer_cast<ui::Button>(screen->view()->viewWithAccessibilityIdentifier("qz_primer_not_now"));
    // The identified button is the screen's cancel button.
    ASSERT_EQ(notNow, screen->cancelButton());
    EXPECT_EQ(notNow->title(), "Not now");
    press(notNow);
    loop().runUntilIdle();
    // The outcome waits for the dismissal to finish, so running the loop until idle is not enough.
    EXPECT_EQ(outcome.calls, 0);
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.value);
    EXPECT_FALSE(shownScreen());
    // "Not now" never shows the system prompt.
    EXPECT_EQ(sys::PushService::shared().promptsShown(), 0);
}

TEST_F(AllowSettingsTest, TheSettingsButtonOpensSettingsAndTheScreenStays) {
    setPermission(PushPermission::denied);
    Heard heard;
    call(Method::allowSettings, presenter, heard);
    settle();
    auto screen = shownScreen();
    ASSERT_TRUE(screen);
    // Two presses open Settings twice, and the screen stays on.
    press(screen->skipButton());
    press(screen->skipButton());
    settle();
    EXPECT_EQ(sys::SettingsOpener::shared().openCount(), 2);
    EXPECT_EQ(shownScreen(), screen);
    // Only the cancel button dismisses this screen.
    press(screen->cancelButton());
    settle();
    EXPECT_FALSE(shownScreen());
}

struct VariantCase {
    const char* name;
    bool prePrompt;
    bool push;
    // nullopt means no description is set at all, as distinct from an empty one.
    std::optional<std::string> description;
    std::string top;
    std::optional<std::string> bottom;  // nullopt: hidden
    std::string primary;
    std::string secondary;
};

TEST_F(AllowSettingsTest, EachVariantHasItsTextsAndLook) {
    // An empty description falls back to the default on the pre-prompt but stays empty on the
    // push-settings screen; the camera-and-microphone variant ignores the description.
    const VariantCase cases[] = {
        {"pre-prompt, no text", true, false, std::nullopt, kPrePromptDefault, std::nullopt, "Turn on notifications",
         "Not now"},
        {"pre-prompt, empty text", true, false, "", kPrePromptDefault, std::nullopt, "Turn on notifications",
         "Not now"},
        {"pre-prompt, own text", true, false, "Why alerts", "Why alerts", std::nullopt, "Turn on notifications",
         "Not now"},
        {"push settings, no text", false, true, std::nullopt,
         "To use this function please allow the app to send you push notifications.", kSettingsHint, "Settings",
         "Cancel"},
        {"push settings, empty text", false, true, "", "", kSettingsHint, "Settings", "Cancel"},
        {"camera and microphone", false, false, "ignored",
         "Please Allow the app to access the camera and microphone to start transmission.", kSettingsHint, "Settings",
         "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::dynamic_pointer_cast<AllowSettings>(
            ui::Storyboard::main()->instantiateViewController(AllowSettings::kStoryboardIdentifier));
        ASSERT_TRUE(screen);
        // The modes and the description are set before the view loads, so the texts are applied at
        // load.
        screen->setPrePrompt(c.prePrompt);
        screen->setAllowSettingsForPushNotifications(c.push);
        screen->setDescriptionString(c.description);
        screen->loadViewIfNeeded();

        EXPECT_EQ(screen->topLabel()->text(), c.top);
        // The top label always uses a line spacing of 4 and centred text.
        EXPECT_DOUBLE_EQ(screen->topLabel()->attributedText().paragraph().lineSpacing, 4);
        EXPECT_EQ(screen->topLabel()->textAlignment(), ui::TextAlignment::center);
        EXPECT_EQ(screen->bottomLabel()->isHidden(), !c.bottom.has_value());
        if (c.bottom) {
            EXPECT_EQ(screen->bottomLabel()->text(), *c.bottom);
        }
        EXPECT_EQ(screen->skipButton()->title(), c.primary);
        EXPECT_EQ(screen->cancelButton()->title(), c.secondary);

        // The pre-prompt and the push-settings screen share one look; the camera-and-microphone
        // variant has neither colour below.
        const bool pushLook = c.prePrompt || c.push;
        EXPECT_EQ(screen->skipButton()->backgroundColor() == ui::Color::rgb255(58, 201, 97), pushLook);
        EXPECT_EQ(screen->cancelButton()->titleColor() == ui::Color::rgb255(139, 147, 167), pushLook);
        if (pushLook) {
            EXPECT_EQ(screen->skipButton()->titleColor(), ui::Color::white());
            EXPECT_TRUE(screen->skipButton()->clipsToBounds());
            EXPECT_EQ(screen->imageView()->tintColor(), ui::Color::white());
        }
    }
}

}  // namespace
