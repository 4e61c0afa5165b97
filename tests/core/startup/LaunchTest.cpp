/*
 * Checks what one application launch does, using a fake transport and a manual clock, so requests
 * are recorded and replies run only when the loop is driven. The tests cover the cached server
 * settings and their fallbacks, making and confirming the per-phone code, launch counting, the
 * guest account, the outside services, the database upgrade, the allowed orientations, and the
 * return from picture-in-picture to the first screen. restartProcess between launches keeps the
 * stored defaults and files, so a second launch sees what the first one wrote.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/AppDelegate.h"
#include "core/AppKeys.h"
#include "core/CodesHistory.h"
#include "core/ConnectCode.h"
#include "core/DefaultsKeys.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "platform/system/Ads.h"
#include "platform/system/Analytics.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"
#include "platform/system/SignIn.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/core/startup/AppFixture.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Notes the phone's code at the moment the check_code request leaves.
class CodeAtRequestTransport : public net::FakeTransport {
public:
    // Reads the stored code at the moment the check request is started, then passes the request to
    // the fake unchanged.
    std::shared_ptr<net::TransportTask> start(net::TransportRequest request, std::shared_ptr<base::Queue> queue,
                                              net::TransportProgress progress,
                                              net::TransportCompletion completion) override {
        // Matched by path substring, so the query string after check_code.php does not affect the
        // match.
        if (request.url.find("/check_code.php") != std::string::npos) {
            // Left empty if no code is stored when the request starts.
            codeAtRequest = base::UserDefaults::standard().stringForKey(DefaultsKey::kOneCodePerDevice).value_or("");
        }
        return FakeTransport::start(std::move(request), std::move(queue), std::move(progress), std::move(completion));
    }
    std::string codeAtRequest;
};

class LaunchTest : public ManualClockTest, protected AppFixture {
protected:
    void SetUp() override {
        setUpPhone();
        // Every request the launch makes goes to this transport, so tests read them from its log
        // instead of the network.
        net::Transport::setDefault(transport);
        base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
    }
    void TearDown() override {
        // Replies still queued go to the fake, not the network.
        loop().runUntilIdle();
        tearDownPhone();
        ManualClockTest::TearDown();
    }

    // One transport serves the whole test, across restarts, so its log holds the requests of every
    // launch until clear() is called.
    std::shared_ptr<CodeAtRequestTransport> transport = std::make_shared<CodeAtRequestTransport>();
};

TEST_F(LaunchTest, ServerSettingsComeFromTheCacheWithTheirFallbacks) {
    struct Expected {
        bool popup, monitor, watch;
        int64_t interval;
        bool infoTimer, reconnectTimer;
        int64_t period;
    };
    // Fallbacks: pop-up, monitor and watch ads on, interval 5, both timers off, period 10.
    const Expected fallbacks{true, true, true, 5, false, false, 10};
    struct Case {
        const char* name;
        nlohmann::json cached;
        Expected expected;
    } cases[] = {
        {"nothing cached", nullptr, fallbacks},
        {"not a dictionary", "noshow_ads_popup", fallbacks},
        {"pop-up off, interval 0", {{"noshow_ads_popup", 1}, {"show_ads_popup_click", 0}},
         {false, true, true, 5, false, false, 10}},
        {"every key, as texts",
         {{"noshow_ads_popup", "0"}, {"noshow_ads_inmonitor", "1"}, {"noshow_ads_inwatch", "YES"},
          {"use_updateinfotimer", "1"}, {"use_reconnect_stream_timer", 1}, {"show_ads_popup_click", "3"},
          {"updateinfotimer_sec", "30"}},
         {true, false, false, 3, true, true, 30}},
        {"negative period as a number", {{"use_updateinfotimer", true}, {"updateinfotimer_sec", -5}},
         {true, true, true, 5, true, false, 10}},
        {"negative period as a text", {{"updateinfotimer_sec", "-5"}, {"show_ads_popup_click", "-1"}}, fallbacks},
    };
    // Per case: "pop-up off, interval 0" turns the pop-up off but rejects interval 0 and keeps 5.
    // "YES" and "1" count as true and "30" reads as 30. A period of -5 is rejected whether it is a
    // number or text, and a negative interval is rejected too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting before each case keeps the previous case's settings out of the shared
        // services; the cache is written after the restart and before launch() reads it.
        restartProcess();
        defaults().setObject(c.cached, DefaultsKey::kApiSettings);
        launch();
        // Read from the shared instance after launch, once the cache has been applied.
        const auto& settings = QZUserSettingsManager::sharedInstance();
        EXPECT_EQ(settings.showAdsPopup(), c.expected.popup);
        EXPECT_EQ(settings.showAdsInMonotor(), c.expected.monitor);
        EXPECT_EQ(settings.showAdsInWatch(), c.expected.watch);
        EXPECT_EQ(settings.showAdsPopupClick(), c.expected.interval);
        EXPECT_EQ(settings.useUpdateInfoTimer(), c.expected.infoTimer);
        EXPECT_EQ(settings.useReconnectStreamTimer(), c.expected.reconnectTimer);
        EXPECT_EQ(settings.updateInfoTimerSec(), c.expected.period);
    }
}

TEST_F(LaunchTest, FirstLaunchStoresItsCodeBeforeAskingTheServiceToConfirmIt) {
    launch();

    const std::string code = phoneCode();
    ASSERT_EQ(code.size(), 8u);
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKMNPQRSTUVWXYZ123456789"), std::string::npos) << code;
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kOneCodePerDeviceActivated));
    const auto checks = transport->requestsTo("/check_code.php");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].method, "GET");
    EXPECT_EQ(checks[0].query().at("code"), code);
    // The check is sent with an idle timeout of 20.
    EXPECT_EQ(checks[0].idleTimeout, 20);
    // The code was already stored when the check left, so a lost reply cannot leave the phone
    // without a code.
    EXPECT_EQ(transport->codeAtRequest, code);
    EXPECT_EQ(streamIdTags(), std::vector<std::string>{code});
}

TEST_F(LaunchTest, CodesAreDrawnFromTheWholeAlphabetAndNothingElse) {
    std::set<char> seen;
    // 200 codes give 1600 symbols drawn from 32, so a symbol missing by chance is vanishingly
    // unlikely.
    for (int i = 0; i < 200; ++i) {
        const std::string code = ConnectCode::generate();
        ASSERT_EQ(code.size(), 8u);
        seen.insert(code.begin(), code.end());
    }
    // std::set sorts, so the digits come before the capitals in the expected string.
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "123456789ABCDEFGHJKMNPQRSTUVWXYZ");
}

TEST_F(LaunchTest, LaterLaunchKeepsTheCodeAndOnlyTagsItAgain) {
    launch();
    // Letting the loop go idle lands the check reply before the restart.
    loop().runUntilIdle();
    const std::string code = phoneCode();

    restartProcess();
    launch();
    loop().runUntilIdle();

    EXPECT_EQ(phoneCode(), code);
    // The transport log is not cleared, so its single check comes from the first launch and the
    // second launch sends none.
    EXPECT_EQ(transport->requestsTo("/check_code.php").size(), 1u);
    EXPECT_EQ(streamIdTags(), std::vector<std::string>{code});
}

TEST_F(LaunchTest, EachLaunchCountsOnceAndClearsTheKeysOfTheRunBefore) {
    // 49 becomes 50, because each launch adds one to the stored counter.
    defaults().setInteger(49, DefaultsKey::kRunsToShowReview);
    // These flags are set so the test can show that launch clears them.
    for (const char* key : {DefaultsKey::kIsStreamMuted, DefaultsKey::kRecordStarted,
                            DefaultsKey::kAlreadyVideoRecordStarted}) {
        defaults().setBool(true, key);
    }
    launch();
    EXPECT_EQ(defaults().integerForKey(DefaultsKey::kRunsToShowReview), 50);
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kIsStreamMuted));
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kRecordStarted));
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted));

    restartProcess();
    launch();
    // The restart keeps the stored counter, so the second launch brings it to 51.
    EXPECT_EQ(defaults().integerForKey(DefaultsKey::kRunsToShowReview), 51);
}

TEST_F(LaunchTest, GuestAccountIsMadeOnlyWhenNobodyIsSignedIn) {
    launch();
    loop().runUntilIdle();
    // A fresh phone has nobody signed in, so the launch makes one guest account.
    EXPECT_EQ(transport->requestsTo("/registration.php").size(), 1u);

    // Clearing the log means only the second launch's requests are counted.
    transport->clear();
    restartProcess();
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    defaults().setString("1234", DefaultsKey::kUserID);
    launch();
    loop().runUntilIdle();
    EXPECT_TRUE(transport->requestsTo("/registration.php").empty());
    EXPECT_TRUE(transport->requestsTo("/login.php").empty());
    const auto reports = transport->requestsTo("/update_user.php");
    ASSERT_EQ(reports.size(), 1u);
    // The form is sent as country and then user_id, with the region DE set by setUpPhone.
    EXPECT_EQ(reports[0].formFields, (std::vector<std::pair<std::string, std::string>>{{"country", "DE"}, {"user_id", "1234"}}));
}

TEST_F(LaunchTest, LaunchStartsTheOutsideServicesAndUpgradesTheDatabase) {
    {
        // The block scope closes this version-1 database before the launch opens the store at the
        // same path.
        store::Configuration older;
        older.path = base::Paths::documents() + "/default.store";
        older.schemaVersion = 1;
        older.objectTypes = {&CodesHistory::schema()};
        auto database = store::Database::open(older);
        database->write([&] {
            auto record = std::make_shared<CodesHistory>();
            record->setCode("ABCD2345");
            database->add(record);
        });
    }
    int linkHooksInstalled = 0;
    // The designated initializer sets only the link hook, and the counter shows it runs exactly
    // once during the launch.
    auto delegate = launch({.installLinkHooks = [&] { ++linkHooksInstalled; }});

    EXPECT_EQ(linkHooksInstalled, 1);
    EXPECT_TRUE(sys::Analytics::shared().isConfigured());
    EXPECT_TRUE(sys::Ads::shared().isStarted());
    EXPECT_FALSE(sys::Ads::shared().isCrashReportingEnabled());
    EXPECT_FALSE(sys::GoogleSignIn::shared().clientID().empty());
    EXPECT_TRUE(sys::Facebook::shared().isLaunched());
    auto& push = sys::PushService::shared();
    EXPECT_TRUE(push.isInitialized());
    EXPECT_FALSE(push.settings().autoPrompt);
    EXPECT_EQ(push.settings().inFocusDisplay, sys::InFocusDisplay::notification);
    EXPECT_EQ(sys::NotificationPresenter::shared().delegate(), delegate);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::lightContent);
    // "launch" is the only journal event; journalEvents() drains the queued writes first.
    EXPECT_EQ(journalEvents(), std::vector<std::string>{"launch"});
    // Going inactive and then active once after launch must count exactly one activation.
    ui::Application::shared().resignActive();
    ui::Application::shared().becomeActive();
    EXPECT_EQ(sys::Facebook::shared().activations(), 1);

    auto database = store::Database::defaultDatabase();
    // The store opened at version 1 is at version 2 after launch, and the record written before
    // the upgrade is still found by its code.
    EXPECT_EQ(database->schemaVersion(), 2u);
    EXPECT_EQ(database->objects<CodesHistory>(CodesHistory::withCode("ABCD2345")).size(), 1u);
}

TEST_F(LaunchTest, OnlyTheTutorialVideoTurns) {
    auto delegate = launch();
    auto& application = ui::Application::shared();
    // With only the root screen, just portrait is allowed.
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(application, *window), ui::OrientationMask::portrait);

    auto tutorial = std::make_shared<ui::ViewController>();
    // The screen is recognised only by its storyboard identifier; no storyboard object is given.
    tutorial->setStoryboard(nullptr, AppDelegate::kTutorialVideoScreen);
    navigation->pushViewController(tutorial, false);
    // With the tutorial screen on top of the stack, every orientation is allowed.
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(application, *window), ui::OrientationMask::all);
}

class PipReturnTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        launch();
        // A pushed screen and a presented one give a depth of 2 plus a presentation, so a return
        // to the first screen has something to undo.
        navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
        navigation->present(std::make_shared<ui::ViewController>(), false);
        // Watching starts after the setup navigation, so only posts made during the test are
        // recorded.
        watchPosts({AppNotification::kRecordingPush});
    }

    void pipStopped(const nlohmann::json& userInfo) {
        base::NotificationCenter::defaultCenter().post(AppNotification::kPipDidStop, nullptr, userInfo);
        // Running until idle lets handlers queued by the post finish before the checks.
        loop().runUntilIdle();
    }
};

TEST_F(PipReturnTest, ARestoreRequestReopensTheMonitorFromTheFirstScreen) {
    ui::Application::shared().enterBackground();
    // A valid eight-symbol code with restore set to true.
    pipStopped({{"code", "QRST2345"}, {"restore", true}});

    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kTranslationCodeToRecord), "QRST2345");
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kStartRecording));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].name, AppNotification::kRecordingPush);
    // Depth 1 with nothing presented at post time means the stack was popped to its root and the
    // presentation dismissed before the recording notification went out.
    EXPECT_EQ(posts[0].stackDepth, 1u);
    EXPECT_FALSE(posts[0].somethingPresented);
    const auto events = journalEvents();
    // The restore event is journaled last, after "launch".
    EXPECT_EQ(events.back(), "mon_pip_restore_s2");
}

TEST_F(PipReturnTest, AStopWithoutARestoreRequestChangesNothing) {
    // Cases: restore false, restore missing, a seven-symbol code, and a numeric code; none of them
    // may change anything.
    const nlohmann::json cases[] = {
        {{"code", "QRST2345"}, {"restore", false}},
        {{"code", "QRST2345"}},
        {{"code", "QRST234"}, {"restore", true}},
        {{"code", 12345678}, {"restore", true}},
    };
    for (const auto& userInfo : cases) pipStopped(userInfo);

    EXPECT_TRUE(posts.empty());
    EXPECT_FALSE(defaults().stringForKey(DefaultsKey::kTranslationCodeToRecord));
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kStartRecording));
    // The stack and presentation from SetUp are untouched.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_NE(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(journalEvents(), std::vector<std::string>{"launch"});
}

}  // namespace
