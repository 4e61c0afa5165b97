#pragma once
// A monitor phone for the settings screens: a private data folder with fresh user defaults, the
// scripted HTTP transport answering every command with success, a push client of its own, a key
// window whose root is a navigation stack, and the manual clock. push() opens a screen as
// WatchVC's segue does.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/QZLocalizationSystem.h"
#include "platform/base/Config.h"
#include "platform/net/FakeTransport.h"
#include "platform/system/NotificationPermission.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"

class SettingsScreenTest : public ManualClockTest {
protected:
    static constexpr const char* kCode = "ABCD2345";

    void SetUp() override {
        ManualClockTest::SetUp();
        dataRoot = fresh_phone::install("settings");
        base::Config::shared().set(base::ConfigKey::kApiBase, "http://zorvik.localhost:9/api");
        http->respond(".php", {});
        net::Transport::setDefault(http);
        navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        navigation.reset();
        window.reset();
        ManualClockTest::TearDown();
        std::filesystem::remove_all(dataRoot);
    }

    template <class Screen>
    std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen) {
        navigation->pushViewController(screen, false);
        loop().runUntilIdle();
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
        return !wanted.empty() && showsText(*window, wanted);
    }
    static bool showsText(const ui::View& view, const std::string& wanted) {
        if (auto label = dynamic_cast<const ui::Label*>(&view); label && label->text() == wanted && !label->isHidden()) {
            return true;
        }
        for (const auto& child : view.subviews()) {
            if (showsText(*child, wanted)) return true;
        }
        return false;
    }

    std::string dataRoot;
    std::shared_ptr<net::FakeTransport> http = net::FakeTransport::create();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
};
