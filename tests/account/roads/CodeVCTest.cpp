// Code entry: the typed code's check, the link request, the stored history and its three code
// buttons, a connect link's waiting code, and the default name the camera list hands over.
#include <gtest/gtest.h>

#include "account/JXPinCodeTextField.h"
#include "account/QZButton.h"
#include "platform/base/Clock.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "tests/account/roads/PhoneScreensFixture.h"
#include "tests/support/Press.h"

namespace {

// Fixture for the code entry screen, built on the shared phone screens fixture; it adds a way to
// open code entry over the home screen and readers for the link requests it sends.
class CodeVCTest : public PhoneScreensTest {
protected:
    // The home screen with code entry pushed on it, as the camera list's add button does.
    std::shared_ptr<CodeVC> openCodeEntry(std::optional<std::string> nameString = std::nullopt) {
        // The first start is marked as past and the sign-in as already shown, so the home screen
        // presents neither the tutorial nor the sign-in over code entry while these tests run.
        defaults().setString("NO", "firstStart");
        defaults().setBool(true, HomeVC::kLoginShownKey);
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
        launchHome();
        settle();
        // The screen comes from the main storyboard by its identifier, and the cast gives null if
        // that identifier makes another class. The default name is set before the push so it is in
        // place when the screen appears.
        auto entry = std::dynamic_pointer_cast<CodeVC>(ui::Storyboard::main()->instantiateViewController(CodeVC::kStoryboardIdentifier));
        entry->setNameString(std::move(nameString));
        navigation->pushViewController(entry, false);
        settle();
        return entry;
    }

    // Only requests to CodeVC's link endpoint are returned, so other traffic from the home screen
    // does not change the counts the tests check.
    std::vector<net::FakeTransport::RecordedRequest> linkRequests() const { return http->requestsTo(CodeVC::kLinkEndpoint); }

    // The recorded fields are copied into a map so a whole request can be compared with one map
    // literal; if a field name repeats, only one of its values survives.
    static std::map<std::string, std::string> form(const net::FakeTransport::RecordedRequest& request) {
        return {request.formFields.begin(), request.formFields.end()};
    }
};

// Seven characters end at the alert. Lower case is upper-cased before use ("abcd2345" opens
// "ABCD2345"), and an eight-character upper-case code goes through unchanged.
TEST_F(CodeVCTest, OnlyEightLettersAndDigitsOpenTheLiveView) {
    struct Case {
        const char* typed;
        const char* opened;  // null: the alert
    } cases[] = {
        {"ABCD234", nullptr},
        {"abcd2345", "ABCD2345"},
        {"QRST2345", "QRST2345"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto entry = openCodeEntry();
        // Requests sent while the home screen came up are dropped, so the checks below see only
        // what the start button caused.
        http->clear();
        ASSERT_TRUE(phone.type(*entry->translationIdTextField(), c.typed));
        ASSERT_TRUE(press(entry->startMonitoringButton()));
        settle();
        if (!c.opened) {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(entry->presentedViewController());
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), "Error");
            EXPECT_EQ(alert->message(), "Incorrect code");
            // After OK, code entry must still be on top with the typed text left in the field.
            EXPECT_TRUE(pressTitled(*alert->view(), "OK"));
            EXPECT_EQ(top(), entry);
            EXPECT_TRUE(linkRequests().empty()) << "nothing is sent";
            EXPECT_EQ(entry->translationIdTextField()->text(), c.typed) << "the field keeps its text";
        } else {
            ASSERT_NE(liveView(), nullptr);
            // An accepted code reaches four places: the live view's input, the link request's
            // translation_id, the last-used code key and one history record.
            EXPECT_EQ(liveView()->inputs.codeValue, c.opened);
            ASSERT_EQ(linkRequests().size(), 1u);
            EXPECT_EQ(form(linkRequests()[0])["translation_id"], c.opened);
            EXPECT_EQ(defaults().stringForKey(CodeVC::kLastUsedCodeKey), c.opened);
            EXPECT_EQ(records(c.opened).size(), 1u);
        }
        // Dropping the window and stack between cases lets the next openCodeEntry launch a fresh
        // home screen.
        window.reset();
        navigation.reset();
        settle();
    }
}

TEST_F(CodeVCTest, TheLinkRequestNamesTheUserAndTheDefaultNameOnlyWhenHandedOne) {
    // A guest with the default name "Camera 4": the form carries the phone's own code as user_id,
    // plus the name.
    auto entry = openCodeEntry("Camera 4");
    ASSERT_TRUE(phone.type(*entry->translationIdTextField(), "ABCD2345"));
    ASSERT_TRUE(press(entry->startMonitoringButton()));
    settle();
    ASSERT_EQ(linkRequests().size(), 1u);
    EXPECT_EQ(linkRequests()[0].method, "POST");
    EXPECT_EQ(form(linkRequests()[0]),
              (std::map<std::string, std::string>{{"user_id", kOwnCode}, {"translation_id", "ABCD2345"}, {"name", "Camera 4"}}))
        << "a guest is known by the phone's own code";

    window.reset();
    navigation.reset();
    settle();
    http->clear();
    // A user signed in as "77" and given no default name. The whole map is compared, so the name
    // field must be absent, not empty.
    defaults().setBool(true, DefaultsKey::kUserLoggedIn);
    defaults().setString("77", DefaultsKey::kUserID);
    entry = openCodeEntry();
    ASSERT_TRUE(phone.type(*entry->translationIdTextField(), "ABCD2345"));
    ASSERT_TRUE(press(entry->startMonitoringButton()));
    settle();
    ASSERT_EQ(linkRequests().size(), 1u);
    EXPECT_EQ(form(linkRequests()[0]), (std::map<std::string, std::string>{{"user_id", "77"}, {"translation_id", "ABCD2345"}}));
}

TEST_F(CodeVCTest, TheCodeButtonsShowTheLastThreeCodesAndAUsedOneMovesToTheTop) {
    auto entry = openCodeEntry();
    // With no stored history, all three code buttons are hidden.
    EXPECT_TRUE(entry->firstCode()->isHidden() && entry->secondCode()->isHidden() && entry->thirdCode()->isHidden())
        << "no history, no buttons";
    // Code entry is popped before the codes are stored and pushed again afterwards, so the buttons
    // show what is stored when the screen appears.
    navigation->popViewController(false);
    settle();

    // Four codes are stored 100 s apart, with DDDD4444 the newest. The buttons run newest first
    // and there are only three, so the oldest, AAAA1111, gets none.
    const double now = base::Clock::wallTime();
    store("AAAA1111", now - 400);
    store("BBBB2222", now - 300);
    store("CCCC3333", now - 200);
    store("DDDD4444", now - 100);
    navigation->pushViewController(entry, false);
    settle();
    EXPECT_EQ(entry->firstCode()->title(), "DDDD4444");
    EXPECT_EQ(entry->secondCode()->title(), "CCCC3333");
    EXPECT_EQ(entry->thirdCode()->title(), "BBBB2222");

    // The third button's code, BBBB2222, opens without a new record and then takes the first
    // button, pushing DDDD4444 down to the second.
    ASSERT_TRUE(press(entry->thirdCode()));
    settle();
    ASSERT_NE(liveView(), nullptr);
    EXPECT_EQ(liveView()->inputs.codeValue, "BBBB2222");
    EXPECT_EQ(records("BBBB2222").size(), 1u) << "no second record";
    EXPECT_EQ(entry->firstCode()->title(), "BBBB2222");
    EXPECT_EQ(entry->secondCode()->title(), "DDDD4444");
}

TEST_F(CodeVCTest, ALinkedCodeWaitingIsUsedRightAfterTheScreenAppears) {
    // A seven-character pending code is neither used nor removed, and code entry stays on top.
    defaults().setString("LINK234", DefaultsKey::kPendingConnectCode);
    auto entry = openCodeEntry();
    EXPECT_EQ(top(), entry) << "a code of another length waits";
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kPendingConnectCode), "LINK234");

    navigation->popViewController(false);
    settle();
    // An eight-character pending code is used as soon as the screen appears again: it fills the
    // field, opens the live view and is removed from the defaults.
    defaults().setString("LINK2345", DefaultsKey::kPendingConnectCode);
    navigation->pushViewController(entry, false);
    settle();
    ASSERT_NE(liveView(), nullptr);
    EXPECT_EQ(liveView()->inputs.codeValue, "LINK2345");
    EXPECT_EQ(entry->translationIdTextField()->text(), "LINK2345");
    EXPECT_FALSE(defaults().stringForKey(DefaultsKey::kPendingConnectCode).has_value());
}

TEST_F(CodeVCTest, TheStartControlFollowsTheKeyboard) {
    auto entry = openCodeEntry();
    const double restingY = entry->startMonitoringButton()->frame().origin.y;
    // The keyboard's 300-point frame starts at y 544, so it ends at 844. The button rises by the
    // keyboard height less the view's bottom safe-area inset; with an inset of 34 it moves up 266
    // points. Hiding the keyboard puts it back at its resting y.
    ui::Keyboard::show({0, 544, 390, 300});
    settle();
    EXPECT_DOUBLE_EQ(entry->startMonitoringButton()->frame().origin.y, restingY - 300 + entry->view()->safeAreaInsets().bottom);
    ui::Keyboard::hide({0, 844, 390, 300});
    settle();
    EXPECT_DOUBLE_EQ(entry->startMonitoringButton()->frame().origin.y, restingY);
}

}  // namespace
