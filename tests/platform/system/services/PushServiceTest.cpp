/*
 * Tests the push service: tags, the subscription id, the permission prompt, opened notifications
 * and how notifications that arrive in the foreground are shown. Each test builds one or more
 * PushService objects on a state file named after the test, so building a second object on the
 * same path acts like the app's next launch. Work the service defers is run by turning the
 * fixture's manual loop, either with runUntilIdle or with advance by a given number of seconds.
 * Most tests call start before they check anything that depends on initialization.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/Paths.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/system/PushService.h"
#include "tests/support/ManualClockTest.h"

using sys::InFocusDisplay;
using sys::PushPermission;
using sys::PushService;
using sys::PushSettings;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class PushServiceTest : public ManualClockTest {
protected:
    // The device's state file: the same for every client made in one test, as across launches.
    std::string storePath() const {
        // The test's own name keeps state files apart between tests; a test that needs more than
        // one device adds a suffix such as ".yes" or ".on".
        return base::Paths::temporary() + "/push-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
               ".json";
    }
    // Turning autoPrompt off means start never shows the prompt, so the prompt tests count only
    // prompts they ask for; foreground notifications are shown as system notifications.
    static PushSettings launchSettings() {
        PushSettings settings;
        settings.autoPrompt = false;
        settings.inFocusDisplay = InFocusDisplay::notification;
        return settings;
    }
    static void start(PushService& service, PushService::OpenedHandler opened = {}) {
        service.initialize("app-id", nlohmann::json::object(), std::move(opened), launchSettings());
    }
};

// A value of std::nullopt marks a deletion in the operation log, as the tags test below shows.
MATCHER_P2(IsTag, key, value, "") { return arg.key == key && arg.value == value; }

// The operation log keeps every send and delete in call order, while tags keeps only the net
// result; the log is not carried to the next launch, but the tags are.
TEST_F(PushServiceTest, TagsAreSetReplacedAndDeletedAndKeptByTheDevice) {
    {
        PushService service(storePath());
        service.sendTag("streamID", "ABCD1234");
        service.sendTag("translationID", "QRST5678");
        service.sendTag("streamID", "WXYZ2345");
        service.deleteTag("translationID");

        EXPECT_EQ(service.tags(), nlohmann::json({{"streamID", "WXYZ2345"}}));
        EXPECT_THAT(service.tagOperations(),
                    ElementsAre(IsTag("streamID", "ABCD1234"), IsTag("translationID", "QRST5678"),
                                IsTag("streamID", "WXYZ2345"), IsTag("translationID", std::nullopt)));
    }
    PushService nextLaunch(storePath());
    EXPECT_EQ(nextLaunch.tags(), nlohmann::json({{"streamID", "WXYZ2345"}}));
    EXPECT_THAT(nextLaunch.tagOperations(), IsEmpty());
}

// The id is empty right after start and arrives only when the loop runs; observers hear one change
// from "" to the new id, and a relaunch reads the same id back with no further change.
TEST_F(PushServiceTest, TheSubscriptionArrivesAfterStartAndIsKeptForLaterLaunches) {
    std::vector<sys::SubscriptionChange> changes;
    std::string firstId;
    {
        PushService service(storePath());
        service.addSubscriptionObserver(this, [&](const sys::SubscriptionChange& change) { changes.push_back(change); });
        start(service);
        EXPECT_EQ(service.subscriptionId(), "");

        loop().runUntilIdle();

        firstId = service.subscriptionId();
        EXPECT_EQ(firstId.size(), 36u);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].previousId, "");
        EXPECT_EQ(changes[0].currentId, firstId);
    }

    PushService nextLaunch(storePath());
    nextLaunch.addSubscriptionObserver(this, [&](const sys::SubscriptionChange& change) { changes.push_back(change); });
    EXPECT_EQ(nextLaunch.subscriptionId(), firstId);
    start(nextLaunch);
    loop().runUntilIdle();
    EXPECT_EQ(nextLaunch.subscriptionId(), firstId);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(PushServiceTest, ARegistrationThatTakesTimeReachesOnlyObserversStillRegistered) {
    PushService service(storePath());
    service.setRegistrationDelay(5);
    int stayed = 0;
    int left = 0;
    service.addSubscriptionObserver(&stayed, [&](const sys::SubscriptionChange&) { ++stayed; });
    service.addSubscriptionObserver(&left, [&](const sys::SubscriptionChange&) { ++left; });
    start(service);
    start(service);

    loop().advance(4.9);
    EXPECT_EQ(service.subscriptionId(), "");
    service.removeSubscriptionObserver(&left);
    loop().advance(0.2);

    EXPECT_NE(service.subscriptionId(), "");
    EXPECT_EQ(stayed, 1);
    EXPECT_EQ(left, 0);
}

// Each case uses its own file, so the decision from the first case can't leak into the second.
TEST_F(PushServiceTest, ThePromptAsksOnceAndTheDecisionIsKept) {
    struct Case {
        bool answer;
        PushPermission permission;
    };
    for (const Case& promptCase : {Case{true, PushPermission::authorized}, Case{false, PushPermission::denied}}) {
        SCOPED_TRACE(promptCase.answer);
        const std::string path = storePath() + (promptCase.answer ? ".yes" : ".no");
        std::vector<bool> answers;
        {
            PushService service(path);
            start(service);
            service.setPromptAnswer(promptCase.answer);
            EXPECT_EQ(service.permission(), PushPermission::notDetermined);

            service.promptForPushNotifications([&](bool accepted) { answers.push_back(accepted); });
            EXPECT_THAT(answers, IsEmpty());
            loop().runUntilIdle();
            // The opposite answer is set before the second request, so the test can show the
            // stored decision is returned instead of a new prompt.
            service.setPromptAnswer(!promptCase.answer);
            service.promptForPushNotifications([&](bool accepted) { answers.push_back(accepted); });
            loop().runUntilIdle();

            EXPECT_THAT(answers, ElementsAre(promptCase.answer, promptCase.answer));
            EXPECT_EQ(service.promptsShown(), 1);
        }
        PushService nextLaunch(path);
        EXPECT_EQ(nextLaunch.permission(), promptCase.permission);
    }
}

// Default settings prompt at once during initialize, with promptsShown checked before the loop
// runs; with no answer set, the permission becomes authorized.
TEST_F(PushServiceTest, ThePromptAtStartFollowsTheSetting) {
    PushService withoutPrompt(storePath() + ".off");
    start(withoutPrompt);
    EXPECT_EQ(withoutPrompt.promptsShown(), 0);
    EXPECT_EQ(withoutPrompt.permission(), PushPermission::notDetermined);

    PushService withPrompt(storePath() + ".on");
    withPrompt.initialize("app-id", nullptr, {}, PushSettings{});
    EXPECT_EQ(withPrompt.promptsShown(), 1);
    EXPECT_EQ(withPrompt.permission(), PushPermission::authorized);
}

// A permission set in Settings answers requests directly: denied gives false, provisional gives
// true, and no prompt is ever shown.
TEST_F(PushServiceTest, APermissionChangedInSettingsIsAnsweredWithoutAPrompt) {
    PushService service(storePath());
    service.changePermissionInSettings(PushPermission::denied);
    bool accepted = true;
    service.promptForPushNotifications([&](bool answer) { accepted = answer; });
    loop().runUntilIdle();
    EXPECT_FALSE(accepted);

    service.changePermissionInSettings(PushPermission::provisional);
    service.promptForPushNotifications([&](bool answer) { accepted = answer; });
    loop().runUntilIdle();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(service.promptsShown(), 0);
}

// A notification opened before start is held and then delivered after the one opened later, in
// order, and neither reaches the handler until the loop turns.
TEST_F(PushServiceTest, OpenedNotificationsReachTheHandlerOnTheMainQueueEvenBeforeStart) {
    PushService service(storePath());
    std::vector<nlohmann::json> opened;
    service.openNotification({{{"translationID", "ABCD1234"}}});

    start(service, [&](const sys::OpenedNotification& notification) { opened.push_back(notification.additionalData); });
    service.openNotification({{{"openEventLog", 1}}});
    EXPECT_THAT(opened, IsEmpty());
    loop().runUntilIdle();

    EXPECT_THAT(opened, ElementsAre(nlohmann::json({{"translationID", "ABCD1234"}}),
                                    nlohmann::json({{"openEventLog", 1}})));
}

// The same notification is received three times: as a system notification, as an in-app alert, and
// with display set to none, where it is dropped, so each list ends with one entry.
TEST_F(PushServiceTest, NotificationsInFrontAreShownAsTheInFocusSettingSays) {
    PushService service(storePath());
    start(service);
    const sys::UserNotification notification{"n1", "Motion", "Garage", {{"push_type", 6}}};

    service.receiveInForeground(notification);
    loop().runUntilIdle();
    ASSERT_EQ(sys::NotificationPresenter::shared().presentations().size(), 1u);
    EXPECT_EQ(sys::NotificationPresenter::shared().presentations()[0].notification.identifier, "n1");

    service.setInFocusDisplayType(InFocusDisplay::inAppAlert);
    service.receiveInForeground(notification);
    service.setInFocusDisplayType(InFocusDisplay::none);
    service.receiveInForeground(notification);
    loop().runUntilIdle();

    EXPECT_EQ(sys::NotificationPresenter::shared().presentations().size(), 1u);
    EXPECT_EQ(service.inAppAlerts().size(), 1u);
}

// Alerts in front piled up like shown notifications: the newest 8 of each sender stay.
TEST_F(PushServiceTest, InAppAlertsKeepTheNewestFewOfEachSender) {
    PushService service(storePath());
    start(service);
    service.setInFocusDisplayType(InFocusDisplay::inAppAlert);
    // Odd i uses sender "camera-b" and even i uses "", so each sender keeps its last eight: even
    // n484 to n498 and odd n485 to n499, sixteen in all.
    for (int i = 0; i < 500; ++i) {
        service.receiveInForeground({"n" + std::to_string(i), "Motion", "Garage", {}, i % 2 ? "camera-b" : ""});
    }
    std::vector<std::string> kept;
    for (const auto& alert : service.inAppAlerts()) kept.push_back(alert.identifier);
    EXPECT_EQ(kept, (std::vector<std::string>{"n484", "n485", "n486", "n487", "n488", "n489", "n490", "n491", "n492",
                                              "n493", "n494", "n495", "n496", "n497", "n498", "n499"}));
}

}  // namespace
