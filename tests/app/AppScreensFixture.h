#pragma once
// The application's own screens on a phone (PhoneScreensTest): the storyboard as the application
// registers it in place of the stand-ins, and notifications allowed in the phone's settings.
#include "app/StoryboardTable.h"
#include "platform/system/PushService.h"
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
};
