/*
 * Drives the launched app delegate through opened and received push notifications, opened links
 * and continued user activities, on a manual clock and with a fake network transport. It checks
 * what the delegate stores in user defaults, which watched notifications it posts and in what
 * order, and how it unwinds the screens. Much of that work runs on a later turn of the main queue,
 * so each test drains the loop before checking. Cases in one test share the fixture, so each first
 * clears the recorded posts and, where needed, the defaults it checks.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/AppDelegate.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "core/widgets/QZQRKit.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/Device.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"
#include "platform/system/SignIn.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/core/startup/AppFixture.h"
#include "tests/support/ManualClockTest.h"

namespace {

using Names = std::vector<std::string>;
// The phone's own code; an opened push that names it is expected to store it also as the self
// camera code.
constexpr const char* kOwnCode = "MYPH2345";

// A launched phone with its own code, whose stack holds two screens and presents two more.
class NotificationsTest : public ManualClockTest, protected AppFixture {
protected:
    // The transport and the activated code are set before launch so startup uses them. Posts are
    // watched only after startup's queued work has run, so startup posts are not among the
    // recorded ones.
    void SetUp() override {
        setUpPhone();
        net::Transport::setDefault(net::FakeTransport::create());
        defaults().setString(kOwnCode, DefaultsKey::kOneCodePerDevice);
        defaults().setBool(true, DefaultsKey::kOneCodePerDeviceActivated);
        launch({.connectCodeFromText = &QZQRKit::codeFromScannedString});
        loop().runUntilIdle();
        watchPosts({AppNotification::kRecordingPush, AppNotification::kOpenEventLog,
                    AppNotification::kPendingConnectCode, AppNotification::kStopFromPush});
    }
    // Drains queued work before the phone is torn down, so no queued step runs on a torn-down app;
    // the clock base's teardown comes last.
    void TearDown() override {
        loop().runUntilIdle();
        tearDownPhone();
        ManualClockTest::TearDown();
    }

    // Leaves three controllers on the stack (root plus two) and two levels of presentation (a
    // sheet, and a screen presented by the sheet), for the return-to-root checks to unwind.
    void stackScreens() {
        navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
        navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
        auto sheet = std::make_shared<ui::ViewController>();
        navigation->present(sheet, false);
        sheet->present(std::make_shared<ui::ViewController>(), false);
    }

    // The completion is expected to run before didReceiveRemoteNotification returns; if it does
    // not, the check fails and failed is returned, which no case expects.
    BackgroundFetchResult receive(const nlohmann::json& userInfo) {
        std::optional<BackgroundFetchResult> result;
        delegate->didReceiveRemoteNotification(ui::Application::shared(), userInfo,
                                               [&](BackgroundFetchResult given) { result = given; });
        EXPECT_TRUE(result.has_value());
        return result.value_or(BackgroundFetchResult::failed);
    }

    // Nests the data as {"custom": {"a": data}}, the place where the received-notification cases
    // put their fields.
    static nlohmann::json custom(nlohmann::json data) { return {{"custom", {{"a", std::move(data)}}}}; }
};

TEST_F(NotificationsTest, OpenedNotificationsReturnToTheFirstScreenThenPost) {
    struct Case {
        const char* name;
        nlohmann::json data;
        std::optional<std::string> codeToOpen;  // none: nothing stored
        std::string selfCode;
        Names posted;
    } cases[] = {
        {"this phone's own code", {{"translationID", kOwnCode}}, kOwnCode, kOwnCode, {"RecordingPush"}},
        {"another camera, in lower case", {{"translationID", "qrst2345"}}, "QRST2345", "", {"RecordingPush"}},
        {"a code of the wrong length", {{"translationID", "QRST234"}}, std::nullopt, "", {"RecordingPush"}},
        {"a path of eight characters", {{"translationID", "../a/b/c"}}, std::nullopt, "", {"RecordingPush"}},
        {"a number", {{"translationID", 12345678}}, std::nullopt, "", {"RecordingPush"}},
        {"the event history", {{"openEventLog", "1"}}, std::nullopt, "", {"openEventLog"}},
        {"both, in order", {{"openEventLog", true}, {"translationID", "QRST2345"}}, "QRST2345", "",
         {"RecordingPush", "openEventLog"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so an expected absence comes from this case alone.
        for (const char* key : {DefaultsKey::kTranslationCodeToRecord, DefaultsKey::kStartRecording,
                                DefaultsKey::kPushSelfCamCode}) {
            defaults().removeObjectForKey(key);
        }
        posts.clear();
        stackScreens();

        sys::PushService::shared().openNotification({c.data});
        // The unwinding and the posts happen on later turns, so the loop is drained before
        // checking.
        loop().runUntilIdle();

        EXPECT_EQ(postedNames(), c.posted);
        for (const auto& post : posts) {
            // Each post must see the stack already back at its root with nothing presented, so the
            // unwind happens before posting.
            EXPECT_EQ(post.stackDepth, 1u) << post.name;
            EXPECT_FALSE(post.somethingPresented) << post.name;
        }
        EXPECT_EQ(defaults().stringForKey(DefaultsKey::kTranslationCodeToRecord), c.codeToOpen);
        // The start-recording flag is expected to be set exactly when a code is stored.
        EXPECT_EQ(defaults().boolForKey(DefaultsKey::kStartRecording), c.codeToOpen.has_value());
        if (c.codeToOpen) {
            // For another camera the self code is expected to be an empty string rather than
            // absent.
            EXPECT_EQ(defaults().stringForKey(DefaultsKey::kPushSelfCamCode), c.selfCode);
        }
    }
}

// Only the text "stop" stops recording; 1 or "ok" do not. A non-empty list or dictionary under
// "data" gives noData and no stop even with "stop" present, while an empty list or a text keeps
// newData and stops. No case starts either player, not even one with a sound name.
TEST_F(NotificationsTest, ReceivedNotificationsStopRecordingOrAreSkipped) {
    struct Case {
        const char* name;
        nlohmann::json userInfo;
        BackgroundFetchResult result;
        bool stops;
    } cases[] = {
        {"stop request", custom({{"stopRecording", "stop"}}), BackgroundFetchResult::newData, true},
        {"stop as the number 1", custom({{"stopRecording", 1}}), BackgroundFetchResult::newData, false},
        {"stop of two characters", custom({{"stopRecording", "ok"}}), BackgroundFetchResult::newData, false},
        {"nothing asked", custom(nlohmann::json::object()), BackgroundFetchResult::newData, false},
        {"no custom data", {{"aps", {{"content-available", 1}}}}, BackgroundFetchResult::newData, false},
        {"custom data that is no dictionary", {{"custom", "stopRecording"}}, BackgroundFetchResult::newData, false},
        {"a list of data", custom({{"data", {1}}, {"stopRecording", "stop"}, {"audioToPlay", "zorvik_1.m4a"}}),
         BackgroundFetchResult::noData, false},
        {"a dictionary of data", custom({{"data", {{"k", 1}}}, {"stopRecording", "stop"}}),
         BackgroundFetchResult::noData, false},
        {"empty data", custom({{"data", nlohmann::json::array()}, {"stopRecording", "stop"}}),
         BackgroundFetchResult::newData, true},
        {"data that is a text", custom({{"data", "x"}, {"stopRecording", "stop"}}), BackgroundFetchResult::newData,
         true},
        {"a sound name of two characters", custom({{"audioToPlay", "ab"}}), BackgroundFetchResult::newData, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posts.clear();
        EXPECT_EQ(receive(c.userInfo), c.result);
        // A stop shows as exactly one post, and its object is the delegate.
        EXPECT_EQ(posts.size(), c.stops ? 1u : 0u);
        if (c.stops && !posts.empty()) {
            EXPECT_EQ(posts[0].object, delegate.get());
        }
        EXPECT_EQ(delegate->audioPlayer(), nullptr);
        EXPECT_EQ(delegate->webPlayer(), nullptr);
    }
}

// push_type 6, as a number or a text, at the top level or in custom.a, gives banner, list and
// sound; other values, none at all, or a boolean give no options. The top level wins: top-level 1
// over a custom 6 gives none. The journal must also record mon_push_fg_banner6.
TEST_F(NotificationsTest, OnlyPushTypeSixShowsWhileInFront) {
    using namespace sys::PresentationOption;
    const unsigned shown = banner | list | sound;
    struct Case {
        const char* name;
        nlohmann::json userInfo;
        unsigned options;
    } cases[] = {
        {"6", {{"push_type", 6}}, shown},
        {"6 as text", {{"push_type", "6"}}, shown},
        {"6 in the custom data", custom({{"push_type", 6}}), shown},
        {"6 as text in the custom data", custom({{"push_type", "6"}}), shown},
        {"1", {{"push_type", 1}}, none},
        {"2 as text", {{"push_type", "2"}}, none},
        {"3 in the custom data", custom({{"push_type", 3}}), none},
        {"none", nlohmann::json::object(), none},
        {"the top level before the custom data", {{"push_type", 1}, {"custom", {{"a", {{"push_type", 6}}}}}}, none},
        {"a boolean", {{"push_type", true}}, none},
    };
    // Each from a sender of its own: the centre keeps only the newest few of one sender.
    for (const auto& c : cases) {
        // The case name is the thread identifier, so each case counts as its own sender and none
        // is dropped before the presentations are counted.
        sys::PushService::shared().receiveInForeground({.userInfo = c.userInfo, .threadIdentifier = c.name});
    }
    loop().runUntilIdle();

    const auto presentations = sys::NotificationPresenter::shared().presentations();
    ASSERT_EQ(presentations.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(presentations[i].options, cases[i].options) << cases[i].name;
    }
    const auto events = journalEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "mon_push_fg_banner6"), events.end());
}

TEST_F(NotificationsTest, OlderSystemsShowAnAlertInsteadOfABanner) {
    // With the device reporting system version 13.7, the same type-6 push is expected to use alert
    // and sound instead of banner and list.
    sys::Device::current().setSystemVersion("13.7");
    sys::PushService::shared().receiveInForeground({.userInfo = {{"push_type", 6}}});
    loop().runUntilIdle();
    ASSERT_EQ(sys::NotificationPresenter::shared().presentations().size(), 1u);
    EXPECT_EQ(sys::NotificationPresenter::shared().presentations()[0].options,
              sys::PresentationOption::alert | sys::PresentationOption::sound);
}

// Both the web address and the custom scheme, and both the query form and the path form, must
// store the code upper-cased and post QZPendingConnectCode without handing the link to
// sys::Facebook.
TEST_F(NotificationsTest, LinksWithACodeWaitForTheCodeEntry) {
    struct Case {
        const char* url;
        const char* code;
    } cases[] = {
        {"https://zorvik.localhost/c/?x=abcd2345", "ABCD2345"},
        {"zorvik://c/?x=QRST2345&from=share", "QRST2345"},
        {"https://zorvik.localhost/c/WXYZ2345", "WXYZ2345"},
    };
    auto& application = ui::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        posts.clear();
        EXPECT_TRUE(delegate->openURL(application, c.url, nlohmann::json::object()));
        EXPECT_EQ(defaults().stringForKey(DefaultsKey::kPendingConnectCode), c.code);
        EXPECT_EQ(postedNames(), Names{"QZPendingConnectCode"});
    }
    EXPECT_TRUE(sys::Facebook::shared().openedURLs().empty());
}

// A link without a valid code goes to sys::Facebook, and openURL returns the answer set for the
// test. A seven-character code counts as no code, so nothing is stored or posted for it.
TEST_F(NotificationsTest, LinksWithoutACodeGoToFacebook) {
    auto& application = ui::Application::shared();
    auto& facebook = sys::Facebook::shared();
    const std::string url = "fb1234://authorize/#access_token=t";
    const nlohmann::json options = {{OpenURLOption::kSourceApplication, "com.facebook.Facebook"}};

    facebook.setOpenURLAnswerForTesting(true);
    EXPECT_TRUE(delegate->openURL(application, url, options));
    facebook.setOpenURLAnswerForTesting(false);
    EXPECT_FALSE(delegate->openURL(application, "https://zorvik.localhost/c/?x=ABCD234", options));

    EXPECT_EQ(facebook.openedURLs(), (Names{url, "https://zorvik.localhost/c/?x=ABCD234"}));
    EXPECT_TRUE(posts.empty());
    EXPECT_FALSE(defaults().stringForKey(DefaultsKey::kPendingConnectCode));
}

// Only a web-browsing activity whose address carries a code is accepted. Another type, no address,
// or an address without a code returns false and posts nothing. The restoration handler is never
// called, even on success.
TEST_F(NotificationsTest, OnlyAWebPageWithACodeContinuesAnActivity) {
    auto& application = ui::Application::shared();
    int restorations = 0;
    auto restore = [&](const auto&) { ++restorations; };
    const std::string link = "https://zorvik.localhost/c/?x=QRST2345";

    EXPECT_FALSE(delegate->continueUserActivity(application, {"com.zorvik.handoff", link}, restore));
    EXPECT_FALSE(delegate->continueUserActivity(application, {UserActivity::kBrowsingWeb, std::nullopt}, restore));
    EXPECT_FALSE(delegate->continueUserActivity(application, {UserActivity::kBrowsingWeb, "https://zorvik.localhost/"},
                                                restore));
    EXPECT_TRUE(posts.empty());

    EXPECT_TRUE(delegate->continueUserActivity(application, {UserActivity::kBrowsingWeb, link}, restore));
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kPendingConnectCode), "QRST2345");
    EXPECT_EQ(postedNames(), Names{"QZPendingConnectCode"});
    EXPECT_EQ(restorations, 0);
    EXPECT_TRUE(sys::Facebook::shared().openedURLs().empty());
}

TEST_F(NotificationsTest, ReturnToRootDismissesEveryPresentedScreenAndPopsTheStack) {
    stackScreens();
    // Before the return, the top is the screen presented by the sheet, and its presenter is the
    // sheet that navigation presented.
    const auto top = AppDelegate::topMostController();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->presentingViewController(), navigation->presentedViewController());

    std::vector<std::shared_ptr<ui::NavigationController>> given;
    AppDelegate::qzReturnToRootThen([&](const auto& stack) { given.push_back(stack); });
    EXPECT_TRUE(given.empty()) << "the return runs on a later turn of the main queue";
    loop().runUntilIdle();

    // The step runs once with the navigation stack, which is back to rootScreen alone with nothing
    // presented.
    EXPECT_EQ(given, std::vector<std::shared_ptr<ui::NavigationController>>{navigation});
    EXPECT_EQ(navigation->viewControllers(), std::vector<std::shared_ptr<ui::ViewController>>{rootScreen});
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(AppDelegate::topMostController(), navigation);
}

TEST_F(NotificationsTest, ReturnToRootWithoutAWindowStillRunsTheStep) {
    // With the application reset there is no window, yet the step still runs once and gets a null
    // stack; an empty step is accepted and adds nothing.
    ui::Application::shared().resetForTesting();
    int steps = 0;
    AppDelegate::qzReturnToRootThen([&](const auto& stack) {
        EXPECT_EQ(stack, nullptr);
        ++steps;
    });
    AppDelegate::qzReturnToRootThen({});
    loop().runUntilIdle();
    EXPECT_EQ(steps, 1);
}

}  // namespace
