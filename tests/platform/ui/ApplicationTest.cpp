/*
 * Tests the shared Application and Device and the Keyboard notifications. Delegate calls and
 * notifications from the default center go into one journal, so their relative order can be
 * checked. SetUp observes seven notification names and TearDown removes the fixture as observer
 * before the base teardown.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

using Strings = std::vector<std::string>;

// Appends to the fixture's journal, so delegate calls sit between the notifications in one
// sequence.
class StateDelegate : public ApplicationDelegate {
public:
    explicit StateDelegate(Strings& journal) : journal_(journal) {}
    void applicationWillResignActive() override { journal_.push_back("delegate.resign"); }
    void applicationDidEnterBackground() override { journal_.push_back("delegate.background"); }
    void applicationWillEnterForeground() override { journal_.push_back("delegate.foreground"); }
    void applicationDidBecomeActive() override { journal_.push_back("delegate.active"); }

private:
    Strings& journal_;
};

class ApplicationTest : public ManualClockTest {
protected:
    void SetUp() override {
        for (const char* name :
             {ApplicationNotification::kWillResignActive, ApplicationNotification::kDidEnterBackground,
              ApplicationNotification::kWillEnterForeground, ApplicationNotification::kDidBecomeActive,
              ApplicationNotification::kDidReceiveMemoryWarning, Device::kOrientationDidChange, Keyboard::kWillShow}) {
            // Copied into a string the lambda owns, so the name is kept by value inside the
            // observer.
            std::string noted = name;
            base::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, nullptr, [this, noted](const base::Notification& note) {
                    journal.push_back(noted);
                    // Only the last notification's userInfo is kept, which is what the keyboard
                    // test reads.
                    lastUserInfo = note.userInfo;
                });
        }
    }
    void TearDown() override {
        // Removing the observer stops a later post from calling into this fixture after it is
        // destroyed.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        ManualClockTest::TearDown();
    }

    Strings journal;
    nlohmann::json lastUserInfo;
};

// Going to the background from active passes through resign, and coming back passes through
// foreground; at each step the delegate runs before the matching notification is posted.
TEST_F(ApplicationTest, StateChangesCallTheDelegateThenPostInThePhonesOrder) {
    auto& application = Application::shared();
    application.setDelegate(std::make_shared<StateDelegate>(journal));
    application.enterBackground();
    EXPECT_EQ(application.state(), ApplicationState::background);
    // A second enterBackground adds nothing to the journal, as the expected list shows.
    application.enterBackground();  // already there: nothing more
    application.becomeActive();
    EXPECT_EQ(application.state(), ApplicationState::active);
    EXPECT_EQ(journal, (Strings{"delegate.resign", ApplicationNotification::kWillResignActive, "delegate.background",
                                ApplicationNotification::kDidEnterBackground, "delegate.foreground",
                                ApplicationNotification::kWillEnterForeground, "delegate.active",
                                ApplicationNotification::kDidBecomeActive}));

    journal.clear();
    application.resignActive();
    EXPECT_EQ(application.state(), ApplicationState::inactive);
    application.becomeActive();  // back from inactive: no foreground step
    // A memory warning posts only its notification, because the delegate has no method for it.
    application.receiveMemoryWarning();
    EXPECT_EQ(journal, (Strings{"delegate.resign", ApplicationNotification::kWillResignActive, "delegate.active",
                                ApplicationNotification::kDidBecomeActive,
                                ApplicationNotification::kDidReceiveMemoryWarning}));
}

// A change made before notifications were requested is not posted, and setting the same
// orientation twice posts once.
TEST_F(ApplicationTest, OrientationIsAnnouncedOnlyWhileSomeoneAsked) {
    auto& device = Device::current();
    device.setOrientation(DeviceOrientation::landscapeLeft);
    EXPECT_TRUE(journal.empty());
    device.beginGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::portrait);
    device.setOrientation(DeviceOrientation::portrait);
    EXPECT_EQ(journal, (Strings{Device::kOrientationDidChange}));
    EXPECT_EQ(static_cast<int>(device.orientation()), 1);
}

TEST_F(ApplicationTest, KeyboardNotificationsCarryTheFrameAndDuration) {
    Keyboard::show({0, 508, 390, 336}, 0.3);
    ASSERT_EQ(journal, (Strings{Keyboard::kWillShow}));
    // frameEnd and duration read back from userInfo the values passed to show.
    EXPECT_EQ(Keyboard::frameEnd(lastUserInfo), (Rect{0, 508, 390, 336}));
    EXPECT_EQ(Keyboard::duration(lastUserInfo), 0.3);
}

// Both answers wait for the loop: the first is the default true, and the second is false because
// the result was changed between the two calls. Every address is recorded in call order.
TEST_F(ApplicationTest, OpenedAddressesAreRecordedAndAnsweredOnTheLoop) {
    auto& application = Application::shared();
    std::vector<bool> answers;
    application.openURL("app-settings:", [&](bool opened) { answers.push_back(opened); });
    application.setOpenURLResultForTesting(false);
    application.openURL("mailto:help@zorvik.localhost", [&](bool opened) { answers.push_back(opened); });
    EXPECT_TRUE(answers.empty());
    loop().runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(application.openedURLs(), (Strings{"app-settings:", "mailto:help@zorvik.localhost"}));
}

}  // namespace
}  // namespace ui
