#pragma once
// The application's own screens on a phone (PhoneScreensTest): the storyboard as the application
// registers it in place of the stand-ins, and notifications allowed in the phone's settings.
#include "app/StoryboardTable.h"
#include "platform/system/PushService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "tests/account/roads/PhoneScreensFixture.h"

class AppScreensTest : public PhoneScreensTest {
protected:
    void SetUp() override {
        PhoneScreensTest::SetUp();
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
        ui::Storyboard::main()->clear();
        StoryboardTable::registerScreens(*ui::Storyboard::main());
    }

    // The screen on top of everything the window shows.
    std::shared_ptr<ui::ViewController> shown() const {
        std::shared_ptr<ui::ViewController> screen = navigation;
        while (screen->presentedViewController()) screen = screen->presentedViewController();
        if (auto stack = std::dynamic_pointer_cast<ui::NavigationController>(screen)) return stack->topViewController();
        return screen;
    }
};
