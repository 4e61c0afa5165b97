#pragma once
// A phone for the account screens (CodesPhoneTest) with no string tables (so a text is its key, or
// the fallback the code holds), the account screens registered in "Main", a key window, and
// sign-in providers that answer as each test scripts them.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/AccountStoryboard.h"
#include "account/Login.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Config.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "platform/system/SettingsOpener.h"
#include "platform/system/SignIn.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/account/AccountPhone.h"
#include "tests/account/CodesPhoneFixture.h"

class AccountScreensFixture : public CodesPhoneTest {
protected:
    static constexpr const char* kTokenSalt = "account_salt1";

    void SetUp() override {
        CodesPhoneTest::SetUp();
        account_phone::withoutStringTables(dataRoot);
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        config.set(base::ConfigKey::kRequestTokenSalt, kTokenSalt);
        sys::GoogleSignIn::shared().setClientID("google-client");
        AccountStoryboard::registerScreens(*ui::Storyboard::main());
        phone.openWindow(nullptr, {});
    }

    void TearDown() override {
        if (window) window->setRootViewController(nullptr);
        window.reset();
        loop().advance(5);
        loop().runUntilIdle();
        CodesPhoneTest::TearDown();
    }

    // Puts the screen on the window as the root of a navigation stack, appeared.
    template <class Screen>
    std::shared_ptr<Screen> showInNavigation(const std::string& identifier) {
        auto screen = std::dynamic_pointer_cast<Screen>(ui::Storyboard::main()->instantiateViewController(identifier));
        navigation = ui::NavigationController::withRoot(screen);
        window->setRootViewController(navigation);
        settle();
        return screen;
    }

    // Lets every transition, reply and overlay fade run, short of the 2 s text overlay's end.
    void settle() {
        loop().runUntilIdle();
        loop().advance(0.5);
        loop().runUntilIdle();
    }

    void replyTo(const std::string& path, const nlohmann::json& body, int times = -1) {
        http->respond(path, {.body = body.dump()}, times);
    }
    void failTo(const std::string& path) {
        http->respond(path, {.error = net::HttpError::transport("offline")});
    }

    // The form of the only request to the path; fails the test when there is not exactly one.
    std::map<std::string, std::string> onlyFormTo(const std::string& path) const {
        const auto sent = http->requestsTo(path);
        EXPECT_EQ(sent.size(), 1u) << path;
        if (sent.size() != 1) return {};
        return {sent.front().formFields.begin(), sent.front().formFields.end()};
    }

    // The text of the overlay over the window, empty when none shows.
    std::string shownText() const {
        auto overlay = ProgressOverlay::forView(*window);
        return overlay ? overlay->label()->text() : std::string();
    }

    // Gives the language a string table of its own and switches to it.
    void useLanguage(const std::string& language) {
        const std::string folder = dataRoot + "/resources/" + language + ".lproj";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/Localizable.strings") << "\"language.title\" = \"" << language << "\";\n";
        QZLocalizationSystem::resetForTesting();
        QZLocalizationSystem::sharedInstance().setLanguage(language);
    }

    static std::string digest(const std::string& password) { return base::crypto::sha256Hex(password); }

    std::shared_ptr<ui::Window>& window = phone.window;
    std::shared_ptr<ui::NavigationController>& navigation = phone.navigation;
};
