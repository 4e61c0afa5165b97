#pragma once
// A monitor phone for the settings screens: the phone harness, its service answering every
// command with success. push() opens a screen as WatchVC's segue does.
#include <memory>
#include <string>
#include <vector>

#include "core/QZLocalizationSystem.h"
#include "platform/system/NotificationPermission.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PhoneHarness.h"

class SettingsScreenTest : public ManualClockTest {
protected:
    static constexpr const char* kCode = "ABCD2345";

    void SetUp() override {
        ManualClockTest::SetUp();
        phone.reply(".php", {});
        phone.openWindow(nullptr, {});
    }
    void TearDown() override {
        phone.reset();
        ManualClockTest::TearDown();
    }

    template <class Screen>
    std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen) {
        phone.show(screen);
        return screen;
    }
    void leave() {
        navigation->popViewController(false);
        loop().runUntilIdle();
    }

    // The notification settings answer on a background thread; then the main queue reacts.
    void settle() {
        ASSERT_TRUE(loop().runUntil([] { return sys::NotificationPermission::queriesInFlight() == 0; }, 10));
        loop().runUntilIdle();
    }

    // The "enabled" values sent to the endpoint for this camera, in order.
    std::vector<std::string> sent(const std::string& endpoint) const {
        std::vector<std::string> values;
        for (const auto& request : http->requestsTo(endpoint)) {
            EXPECT_EQ(request.method, "GET");
            auto query = request.query();
            EXPECT_EQ(query["code"], kCode);
            values.push_back(query["enabled"]);
        }
        return values;
    }

    static std::string text(const std::string& key) {
        return QZLocalizationSystem::sharedInstance().localizedStringForKey(key, "");
    }
    // Whether a label anywhere in the window shows the text of the key (overlays sit on the window).
    bool shows(const std::string& key) const {
        const auto wanted = text(key);
        EXPECT_FALSE(wanted.empty()) << key << " has no text";
        return !wanted.empty() && phone.showsText(wanted);
    }

    PhoneHarness phone{"settings"};
    const std::string& dataRoot = phone.dataRoot;
    std::shared_ptr<net::FakeTransport>& http = phone.transport;
    std::shared_ptr<ui::Window>& window = phone.window;
    std::shared_ptr<ui::NavigationController>& navigation = phone.navigation;
};
