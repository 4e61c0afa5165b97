// The camera screen in the background, its push registration and pre-prompt, and its QR header.
#include "platform/system/PushService.h"
#include "platform/ui/Application.h"
#include "core/widgets/AllowSettings.h"
#include "core/widgets/QZQRSheet.h"
#include "platform/base/NotificationCenter.h"
#include "platform/system/NotificationPermission.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "tests/camera/screen/StreamVCFixture.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

namespace {

// The base fixture is set up first, and then the AllowSettings screens are registered on the main
// storyboard, since the pre-prompt tests expect an AllowSettings to be the presented controller.
class StreamVCBackgroundTest : public StreamVCTest {
protected:
    void SetUp() override {
        StreamVCTest::SetUp();
        AllowSettings::registerScreens(*ui::Storyboard::main());
    }

    // The MQTT link answers the screen's connection.
    void connectMqtt() {
        // The open completes before the bytes arrive, and the idle run lets whatever the screen
        // posts in reply run before the test inspects what was written.
        streams.last().completeOpen();
        streams.last().deliver(std::string{0x20, 0x02, 0x00, 0x00});
        loop().runUntilIdle();
    }

    // A push service that gets its subscription `delay` seconds after starting.
    static void startPushService(double delay) {
        // The delay is set before initialize, so the subscription id appears only after that many
        // seconds of loop time.
        auto& push = sys::PushService::shared();
        push.setRegistrationDelay(delay);
        push.initialize("app", nlohmann::json::object(), nullptr, {.autoPrompt = false});
    }

    // Every notification permission read handed off the main thread has answered, and what the
    // answers posted has run.
    void permissionReadsAnswered() {
        // Waits up to 10 s of loop time for outstanding permission queries to reach zero, then
        // drains the loop. An unanswered read could otherwise still present something after a test
        // has asserted that nothing is shown.
        ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
        loop().runUntilIdle();
    }

    static size_t pending() { return sys::LocalNotificationCenter::shared().pendingRequests().size(); }
    static size_t delivered() { return sys::LocalNotificationCenter::shared().deliveredNotifications().size(); }
};

// Backgrounding while publishing writes "bg":1 on the MQTT link and schedules one notice,
// "qz.cam.bg", 60 s out. Coming back after 30 s cancels it, so nothing is pending or delivered
// even at 90 s.
TEST_F(StreamVCBackgroundTest, BackWithinTheGraceCancelsTheNotice) {
    openPublishingScreen();
    connectMqtt();
    // Draining what was written so far means the search below only sees the write made by going to
    // the background.
    streams.last().takeWritten();
    ui::Application::shared().enterBackground();
    EXPECT_NE(streams.last().written.find(R"("bg":1)"), std::string::npos);
    ASSERT_EQ(pending(), 1u);
    auto request = sys::LocalNotificationCenter::shared().pendingRequests()[0];
    EXPECT_EQ(request.identifier, "qz.cam.bg");
    EXPECT_EQ(request.triggerInterval, 60);
    EXPECT_TRUE(request.content.defaultSound);
    EXPECT_EQ(request.content.body,
              "The app is in the background: only sound is being streamed. Open it to stream video again.");

    // 30 s is short of the 60 s trigger, and the cancel line in the journal carries those 30
    // seconds.
    loop().advance(30);
    ui::Application::shared().enterForeground();
    EXPECT_EQ(pending(), 0u);
    loop().advance(60);
    EXPECT_EQ(pending() + delivered(), 0u);
    auto events = phone.journal();
    auto at = std::find(events.begin(), events.end(), "cam_bg_pub_1");
    ASSERT_NE(at, events.end());
    // Comparing from the first "cam_bg_pub_1" to the end fixes the order of the background
    // sequence without depending on earlier journal lines.
    EXPECT_EQ(std::vector<std::string>(at, events.end()),
              (std::vector<std::string>{"cam_bg_pub_1", "cam_bg_grace_arm", "cam_bg_state_off", "cam_bg_pub_0",
                                        "cam_bg_grace_cancel_30"}));  // the MQTT client's line among the screen's
}

// After 90 s the 60 s notice has fired; returning to the foreground removes the delivered one, and
// the resume line carries the 90 s.
TEST_F(StreamVCBackgroundTest, BackAfterTheGraceFindsTheNoticeDeliveredAndClearsIt) {
    openPublishingScreen();
    ui::Application::shared().enterBackground();
    loop().advance(90);
    EXPECT_EQ(delivered(), 1u);
    ui::Application::shared().enterForeground();
    EXPECT_EQ(delivered(), 0u);
    EXPECT_TRUE(phone.journalHas("cam_bg_resume_90_alive"));
}

// A screen opened without publishing has capture off, so backgrounding arms nothing. A second
// later capture is running, and the next stay in the background arms the notice.
TEST_F(StreamVCBackgroundTest, NothingIsArmedWhileCaptureIsOffOrAlreadyArmed) {
    openScreen();
    ui::Application::shared().enterBackground();
    EXPECT_EQ(pending(), 0u);
    ui::Application::shared().enterForeground();
    EXPECT_FALSE(phone.journalHas("cam_bg_grace_arm"));

    loop().advance(1.0);
    ui::Application::shared().enterBackground();
    loop().advance(10);
    // A second notice of the same stay in the background: the stay still counts from the first.
    base::NotificationCenter::defaultCenter().post(ui::ApplicationNotification::kDidEnterBackground);
    EXPECT_EQ(pending(), 1u);
    loop().advance(5);
    ui::Application::shared().enterForeground();
    EXPECT_TRUE(phone.journalHas("cam_bg_grace_cancel_15"));
}

// Leaving while in the background removes the pending notice, and nothing fires even 120 s later.
TEST_F(StreamVCBackgroundTest, LeavingDisarmsTheNotice) {
    openPublishingScreen();
    ui::Application::shared().enterBackground();
    leave();
    EXPECT_EQ(pending(), 0u);
    loop().advance(120);
    EXPECT_EQ(pending() + delivered(), 0u);
}

// With no delay the subscription id exists before the screen opens, so the load sends exactly one
// registration carrying both that id and the device's code.
TEST_F(StreamVCBackgroundTest, ASubscribedDeviceRegistersAtLoad) {
    startPushService(0);
    loop().runUntilIdle();
    auto playerId = sys::PushService::shared().subscriptionId();
    ASSERT_FALSE(playerId.empty());
    openScreen();
    loop().runUntilIdle();
    auto registrations = transport->requestsTo("push/set_push_translation.php");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_NE(registrations[0].body.find(playerId), std::string::npos);
    EXPECT_NE(registrations[0].body.find(kCode), std::string::npos);
}

// With a 5 s delay nothing is sent at load, exactly one registration follows when the id arrives,
// and leaving then sends one withdrawal.
TEST_F(StreamVCBackgroundTest, ALateSubscriptionRegistersOnceWhenItArrives) {
    startPushService(5);
    openScreen();
    loop().runUntilIdle();
    EXPECT_TRUE(transport->requestsTo("push/set_push_translation.php").empty());
    loop().advance(5);
    loop().runUntilIdle();
    EXPECT_EQ(transport->requestsTo("push/set_push_translation.php").size(), 1u);

    leave();
    loop().runUntilIdle();
    EXPECT_EQ(transport->requestsTo("push/delete_push_translation.php").size(), 1u);
}

// No push service was started, so there is no subscription: leaving sends no delete request and
// journals no deletion.
TEST_F(StreamVCBackgroundTest, WithoutASubscriptionNothingIsWithdrawn) {
    openPublishingScreen();
    leave();
    loop().runUntilIdle();
    EXPECT_TRUE(transport->requestsTo("push/delete_push_translation.php").empty());
    EXPECT_FALSE(phone.journalHas("cam_push_translation_del"));
}

// The first screen shows the pre-prompt after "connected" and stores the shown flag in defaults.
// The second screen starts with per-launch state reset, but the stored flag keeps the prompt from
// appearing.
TEST_F(StreamVCBackgroundTest, ThePrePromptShowsOnceAfterConnectingAndNeverOnALaterScreen) {
    openPublishingScreen();
    loop().advance(2);  // past the QR intro's own flight into the header
    if (auto sheet = screen->presentedViewController()) sheet->dismiss(false);
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    loop().advance(2);
    // The permission is read off the main thread; the presentation then animates.
    ASSERT_TRUE(loop().runUntil([&] { return screen->presentedViewController() != nullptr; }, 5));
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_TRUE(defaults().boolForKey("qzCamPushPrimerShownOnce"));
    EXPECT_NE(std::dynamic_pointer_cast<AllowSettings>(screen->presentedViewController()), nullptr);
    EXPECT_TRUE(phone.journalHas("cam_push_primer"));
    screen->presentedViewController()->dismiss(false);
    leave();
    loop().runUntilIdle();

    // This clears only launch-scoped state; the "qzCamPushPrimerShownOnce" flag in defaults
    // survives it.
    AllowSettings::resetLaunchStateForTesting();
    openPublishingScreen();
    loop().advance(5);
    if (auto sheet = screen->presentedViewController()) sheet->dismiss(false);
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    loop().advance(2);
    // The permission reads must answer before the absence of a presentation proves anything.
    permissionReadsAnswered();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// With the application resigned active, the prompt neither presents nor sets the shown flag, so it
// stays eligible for later.
TEST_F(StreamVCBackgroundTest, ThePrePromptWaitsForAnActiveApplication) {
    openPublishingScreen();
    loop().advance(5);
    if (auto sheet = screen->presentedViewController()) sheet->dismiss(false);
    socket()->report(YMLiveStateConnected);
    loop().runUntilIdle();
    ui::Application::shared().resignActive();
    loop().advance(2);
    permissionReadsAnswered();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_FALSE(defaults().boolForKey("qzCamPushPrimerShownOnce"));
}

// The QR button is 44 points wide, ends 4 points left of the share icon, shares its vertical
// centre and sits in the same header view.
TEST_F(StreamVCBackgroundTest, TheQRButtonSitsLeftOfTheShareIcon) {
    openScreen();
    auto icon = shareIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(qrButton(), nullptr);
    auto frame = qrButton()->frame();
    EXPECT_EQ(frame.size.width, 44);
    EXPECT_EQ(frame.origin.x + frame.size.width, icon->frame().origin.x - 4);
    EXPECT_EQ(frame.origin.y + frame.size.height / 2, icon->frame().origin.y + icon->frame().size.height / 2);
    EXPECT_EQ(qrButton()->superview(), icon->superview()) << "in the header, beside the icon";
}

// With the icon removed and layout rerun, the button's right edge falls 66 points inside the
// header's right edge and its centre sits at y 77.
TEST_F(StreamVCBackgroundTest, WithoutAShareIconTheQRButtonTakesTheDefaultPlace) {
    openScreen();
    shareIcon()->removeFromSuperview();
    ASSERT_FALSE(shareIcon());
    screen->viewDidLayoutSubviews();
    auto frame = qrButton()->frame();
    EXPECT_EQ(frame.origin.x + frame.size.width, qrButton()->superview()->bounds().size.width - 66) << "from the header's right";
    EXPECT_EQ(frame.origin.y + frame.size.height / 2, 77);
}

// The code button is widened so that its right edge lands 10 points past the QR button's left
// edge. A shift of 16 therefore means layout keeps a 6-point gap, and the clock moves with the
// code button. Narrowing the button back to 20 returns it to identity.
TEST_F(StreamVCBackgroundTest, AnOverlappingCodeButtonAndClockShiftLeft) {
    openScreen();
    auto qr = qrButton()->frame();
    auto code = buttonTitled(kCode)->frame();
    code.size.width = qr.origin.x - code.origin.x + 10;  // reaches 16 points past the gap
    buttonTitled(kCode)->setFrame(code);
    screen->viewDidLayoutSubviews();
    EXPECT_EQ(buttonTitled(kCode)->transform(), ui::AffineTransform::translation(-16, 0));
    EXPECT_EQ(clockLabel()->transform(), ui::AffineTransform::translation(-16, 0));
    code.size.width = 20;
    buttonTitled(kCode)->setFrame(code);
    screen->viewDidLayoutSubviews();
    EXPECT_EQ(buttonTitled(kCode)->transform(), ui::AffineTransform::identity());
}

// The intro sheet appears at exactly 0.8 s, in intro mode, carrying the device's code. The
// transport is cleared so that only the dim request counts.
TEST_F(StreamVCBackgroundTest, TheQRIntroFliesIntoTheHeaderWithoutStoppingTheDim) {
    openScreen();
    loop().advance(0.8 - 0.1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    loop().advance(0.1);
    auto sheet = std::dynamic_pointer_cast<QZQRSheet>(screen->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isIntro());
    EXPECT_EQ(sheet->code(), kCode);
    // The dim still comes ten minutes after the load.
    transport->clear();
    // With the earlier 0.8 s this reaches 599.9 s since load, so the dim must arrive in the final
    // 0.1 s, at 600 s, with brightness 0.
    loop().advance(600 - 0.8 - 0.1);
    EXPECT_TRUE(transport->requestsTo("add_bright.php").empty());
    loop().advance(0.1);
    ASSERT_EQ(transport->requestsTo("add_bright.php").size(), 1u);
    EXPECT_EQ(transport->requestsTo("add_bright.php")[0].query()["bright"], "0.000000");
}

// Once the intro is dismissed, the QR button opens the sheet in its normal, non-intro mode, and
// the share icon opens it as well.
TEST_F(StreamVCBackgroundTest, TheHeaderButtonsOpenTheQRSheet) {
    openScreen();
    loop().advance(5);
    if (auto sheet = screen->presentedViewController()) sheet->dismiss(false);
    press(qrButton());
    auto sheet = std::dynamic_pointer_cast<QZQRSheet>(screen->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isIntro());
    sheet->dismiss(false);
    press(shareIcon());
    EXPECT_NE(std::dynamic_pointer_cast<QZQRSheet>(screen->presentedViewController()), nullptr);
}

// Removing the stored code leaves it empty: no QR button is built, and pressing the share-code
// button presents nothing.
TEST_F(StreamVCBackgroundTest, AnEmptyCodeGetsNoQRButtonAndNoSheet) {
    defaults().removeObjectForKey(DefaultsKey::kOneCodePerDevice);
    openScreen();
    EXPECT_EQ(qrButton(), nullptr);
    loop().advance(5);
    const auto shareIcon = views::first<ui::Button>(*screen->view(), [](const ui::Button& button) {
        return button.hasAction(StreamVC::kShareCodeAction, ui::ControlEvent::touchUpInside);
    });
    ASSERT_NE(shareIcon, nullptr);
    press(shareIcon);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

}  // namespace
