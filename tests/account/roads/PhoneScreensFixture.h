#pragma once
// A phone for the screens of the home, the camera list and code entry (CodesPhoneTest), and a
// window whose navigation stack starts on the home screen. The live view and the camera screen live above these screens, so
// they stand here as screens that only record what they were handed.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "account/CodeVC.h"
#include "account/HomeVC.h"
#include "account/MainVC.h"
#include "account/LiveViewInputs.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "core/widgets/AllowSettings.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureDevice.h"
#include "platform/store/Database.h"
#include "platform/system/Ads.h"
#include "platform/system/CameraPermission.h"
#include "platform/system/NotificationPermission.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/account/CodesPhoneFixture.h"
#include "tests/support/ManualClockTest.h"

// The live view as the screens here see it: the inputs it was handed.
class RecordingLiveView : public ui::ViewController {
public:
    static constexpr const char* kIdentifier = "WatchVC";
    LiveViewInputs inputs;
    bool handedOver = false;
};

class PhoneScreensTest : public CodesPhoneTest {
protected:
    static constexpr const char* kCameraScreen = "StreamVC";
    static constexpr const char* kListScreen = "MainVC";

    void SetUp() override {
        CodesPhoneTest::SetUp();
        registerScreens();
    }

    // The scenes and segues of the home, the list and code entry, with stand-ins above them.
    void registerScreens() {
        auto storyboard = ui::Storyboard::main();
        storyboard->clear();
        storyboard->registerViewController(HomeVC::kStoryboardIdentifier, [] { return std::make_shared<HomeVC>(); });
        storyboard->registerViewController(MainVC::kStoryboardIdentifier, [] { return std::make_shared<MainVC>(); });
        storyboard->registerViewController(CodeVC::kStoryboardIdentifier, [] { return std::make_shared<CodeVC>(); });
        storyboard->registerViewController(RecordingLiveView::kIdentifier, [] { return std::make_shared<RecordingLiveView>(); });
        for (const char* stub : {kCameraScreen, HomeVC::kAllowSettingsIdentifier, HomeVC::kTutorialIdentifier, "Login",
                                 "EventLog", "AdController"}) {
            storyboard->registerViewController(stub, [] { return std::make_shared<ui::ViewController>(); });
        }
        const auto push = [&](const char* source, const char* segue, const char* destination) {
            storyboard->registerSegue(source, segue, {.destinationIdentifier = destination, .kind = ui::SegueKind::push});
        };
        push(HomeVC::kStoryboardIdentifier, HomeVC::kCameraSegue, kCameraScreen);
        push(HomeVC::kStoryboardIdentifier, HomeVC::kMonitorSegue, kListScreen);
        push(HomeVC::kStoryboardIdentifier, HomeVC::kStartRecSegue, RecordingLiveView::kIdentifier);
        push(HomeVC::kStoryboardIdentifier, HomeVC::kFirstLoginSegue, "Login");
        storyboard->registerSegue(HomeVC::kStoryboardIdentifier, HomeVC::kEventLogSegue,
                                  {.destinationIdentifier = "EventLog", .kind = ui::SegueKind::modal});
        push(MainVC::kStoryboardIdentifier, MainVC::kOpenSegue, RecordingLiveView::kIdentifier);
        push(MainVC::kStoryboardIdentifier, MainVC::kStartCodeEnterSegue, CodeVC::kStoryboardIdentifier);
        push(CodeVC::kStoryboardIdentifier, CodeVC::kWatchSegue, RecordingLiveView::kIdentifier);
        LiveViewInputs::setHandOver([](ui::ViewController& destination, const LiveViewInputs& inputs) {
            auto* live = dynamic_cast<RecordingLiveView*>(&destination);
            if (!live) return false;
            live->inputs = inputs;
            live->handedOver = true;
            return true;
        });
    }

    // The window shows the navigation stack on the home screen, as a launch does.
    std::shared_ptr<HomeVC> launchHome() {
        home = std::dynamic_pointer_cast<HomeVC>(ui::Storyboard::main()->instantiateViewController(HomeVC::kStoryboardIdentifier));
        phone.openWindow(home, {});
        return home;
    }

    // Later starts: no tutorial, and the sign-in screen was already offered.
    void pastFirstStart() {
        defaults().setString("NO", "firstStart");
        defaults().setBool(true, HomeVC::kLoginShownKey);
    }

    // Lets running transitions and queued steps finish, on the manual clock.
    void settle(double seconds = 1) {
        loop().runUntilIdle();
        loop().advance(seconds);
        loop().runUntilIdle();
    }

    // Answers from the permission's own threads arrive on the main loop.
    template <typename Predicate>
    void settleUntil(Predicate predicate) {
        loop().runUntil(predicate, 2.0);
        settle();
    }

    std::shared_ptr<ui::ViewController> top() const { return navigation->topViewController(); }
    std::shared_ptr<RecordingLiveView> liveView() const { return std::dynamic_pointer_cast<RecordingLiveView>(top()); }

    std::shared_ptr<ui::Window>& window = phone.window;
    std::shared_ptr<ui::NavigationController>& navigation = phone.navigation;
    std::shared_ptr<HomeVC> home;
};
