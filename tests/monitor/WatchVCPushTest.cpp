// The monitor's push registration: the device tag, the push translation (at once or once the
// device is subscribed), the own camera, and the once-per-installation pre-prompt.
#include <gtest/gtest.h>

#include "core/DefaultsKeys.h"
#include "core/widgets/AllowSettings.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/PushService.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/Press.h"

namespace {

// Resets the push service onto a file under the phone's data root and registers the
// allow-in-Settings screens, so the pre-prompt can be presented; TearDown settles first, so no
// permission query or presentation is still running when the base fixture tears down.
class WatchVCPushTest : public WatchVCTest {
protected:
    void SetUp() override {
        WatchVCTest::SetUp();
        push().resetForTesting(phone.dataRoot + "/push.json");
        AllowSettings::registerScreens(*ui::Storyboard::main());
    }
    void TearDown() override {
        settle();
        WatchVCTest::TearDown();
    }

    static sys::PushService& push() { return sys::PushService::shared(); }
    // The push network registers the device on the next turn of the main loop.
    void subscribeDevice() {
        // With autoPrompt off, initializing asks the person nothing; the subscription id exists
        // only after the loop has run.
        push().initialize("zorvik-test", nlohmann::json::object(), nullptr, {.autoPrompt = false});
        loop().runUntilIdle();
        ASSERT_FALSE(push().subscriptionId().empty());
    }
    // Collects the values of translationID tag operations in order; operations without a value are
    // skipped.
    std::vector<std::string> taggedCodes() const {
        std::vector<std::string> codes;
        for (const auto& operation : push().tagOperations()) {
            if (operation.key == "translationID" && operation.value) codes.push_back(*operation.value);
        }
        return codes;
    }
    std::vector<net::FakeTransport::RecordedRequest> translations() const {
        return http->requestsTo("push/set_push_translation.php");
    }
    // Lets the permission queries answer and the presentations finish.
    void settle() {
        // Fails the test if permission queries are still out after 10 s.
        ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
        loop().runUntilIdle();
        // The extra presentation duration lets an animated presentation finish before the
        // presented controller is read.
        loop().advance(ui::ViewController::kPresentationDuration);
    }
    std::shared_ptr<AllowSettings> shownPrimer() const {
        // Null when nothing is presented or the presented screen is of another type.
        return std::dynamic_pointer_cast<AllowSettings>(screen->presentedViewController());
    }
    void waitForPrimer() {
        // Nine seconds is the pre-prompt's delay after the screen appears.
        loop().advance(9.0);
        settle();
    }
};

TEST_F(WatchVCPushTest, EachCameraTagsTheDeviceAndRegistersItsTranslationOncePerScreen) {
    subscribeDevice();
    openScreen();
    const auto translation = translations();
    ASSERT_EQ(translation.size(), 1u);
    using Field = std::pair<std::string, std::string>;
    // Compared as a vector, so player_id must come before translation_id.
    EXPECT_EQ(translation[0].formFields,
              (std::vector<Field>{{"player_id", push().subscriptionId()}, {"translation_id", kCode}}));
    EXPECT_TRUE(phone.journalHas("mon_push_translation_set"));

    // Covered and uncovered: the tag again, the translation not.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    navigation->popViewController(false);
    loop().runUntilIdle();
    // At least three tags, from set-up, the first appearance and the return, while the translation
    // stays at one per screen.
    EXPECT_GE(taggedCodes().size(), 3u) << "set-up, first appearance, return";
    EXPECT_EQ(translations().size(), 1u);

    // A second camera tags the device again, stores its code under qz_push_tag_code and sends its
    // own translation, making two.
    openScreen("QRST6789");
    EXPECT_EQ(taggedCodes().back(), "QRST6789");
    EXPECT_EQ(base::UserDefaults::standard().stringForKey("qz_push_tag_code"), "QRST6789");
    EXPECT_EQ(push().tags()["translationID"], "QRST6789");
    EXPECT_EQ(translations().size(), 2u);
}

TEST_F(WatchVCPushTest, WithoutASubscriptionTheTranslationWaitsForIt) {
    openScreen();
    // Without a subscription the device is tagged but the translation is held; subscribing sends
    // it with the new id as its first field, journaled as late rather than set.
    EXPECT_EQ(taggedCodes().back(), kCode);
    EXPECT_TRUE(translations().empty());

    subscribeDevice();
    const auto translation = translations();
    ASSERT_EQ(translation.size(), 1u);
    EXPECT_EQ(translation[0].formFields.at(0).second, push().subscriptionId());
    EXPECT_TRUE(phone.journalHas("mon_push_translation_late"));
    EXPECT_FALSE(phone.journalHas("mon_push_translation_set"));
}

TEST_F(WatchVCPushTest, AReleasedScreenNoLongerWaitsForTheSubscription) {
    openScreen();
    // The weak pointer proves the screen is gone before the subscription arrives, so nothing can
    // still wait on it.
    std::weak_ptr<WatchVC> weak = screen;
    navigation->popToRootViewController(false);
    screen.reset();
    loop().runUntilIdle();
    ASSERT_TRUE(weak.expired());

    subscribeDevice();
    EXPECT_TRUE(translations().empty());
}

TEST_F(WatchVCPushTest, WatchingTheOwnCameraRegistersNothing) {
    subscribeDevice();
    // The device's own code equals the watched one: no tag, no translation and no stored tag code.
    base::UserDefaults::standard().setString(kCode, DefaultsKey::kOneCodePerDevice);
    openScreen();
    EXPECT_TRUE(taggedCodes().empty());
    EXPECT_TRUE(translations().empty());
    EXPECT_FALSE(base::UserDefaults::standard().stringForKey("qz_push_tag_code"));
    EXPECT_TRUE(phone.journalHas("mon_selfwatch_no_tag"));
}

TEST_F(WatchVCPushTest, ThePrePromptShowsNineSecondsAfterAppearingOncePerInstallation) {
    openScreen();
    // At 8.9 s no permission query has begun and no primer shows; the last 0.1 s brings it.
    loop().advance(9.0 - 0.1);
    EXPECT_EQ(sys::NotificationPermission::queriesInFlight(), 0) << "not asked yet";
    EXPECT_FALSE(shownPrimer());
    loop().advance(0.1);
    settle();
    ASSERT_TRUE(shownPrimer());
    // This saved flag is what stops a second screen from arming the pre-prompt.
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey("qzMonPushPrimerShownOnce"));
    EXPECT_TRUE(phone.journalHas("mon_push_pre_shown"));
    screen->presentedViewController()->dismiss(false);
    navigation->popToRootViewController(false);

    openScreen();
    loop().advance(9.0);
    EXPECT_EQ(sys::NotificationPermission::queriesInFlight(), 0) << "not armed again";
    settle();
    EXPECT_FALSE(shownPrimer());
}

// Left, covered or in the background within the 9 s: nothing now, and the next screen tries again.
TEST_F(WatchVCPushTest, ThePrePromptWaitsForAScreenThatIsStillSeen) {
    struct Case {
        const char* name;
        std::function<void()> within;
    } cases[] = {
        {"covered", [this] { navigation->pushViewController(std::make_shared<ui::ViewController>(), false); }},
        {"left", [this] { navigation->popToRootViewController(false); }},
        {"background", [] { ui::Application::shared().enterBackground(); }},
    };
    // After each case the app is made active again and the stack goes back to the root; the flag
    // stays unset, so the screen opened after the loop still shows the primer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openScreen();
        c.within();
        waitForPrimer();
        EXPECT_FALSE(shownPrimer());
        EXPECT_FALSE(base::UserDefaults::standard().boolForKey("qzMonPushPrimerShownOnce"));
        ui::Application::shared().becomeActive();
        navigation->popToRootViewController(false);
    }
    openScreen();
    waitForPrimer();
    EXPECT_TRUE(shownPrimer());
}

TEST_F(WatchVCPushTest, AcceptingThePrePromptTagsTheDeviceAgain) {
    // The system prompt answers yes, so pressing the primer's skipButton journals the allow and
    // tags the device once more.
    push().setPromptAnswer(true);
    openScreen();
    waitForPrimer();
    auto primer = shownPrimer();
    ASSERT_TRUE(primer);
    const auto tagsBefore = taggedCodes().size();
    press(primer->skipButton());
    settle();
    EXPECT_TRUE(phone.journalHas("mon_push_pre_allow"));
    EXPECT_EQ(taggedCodes().size(), tagsBefore + 1);
}

}  // namespace
