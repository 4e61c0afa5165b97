#include "app/StoryboardTable.h"

#include "account/AdController.h"
#include "camera/StreamVC.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MonitorKeys.h"
#include "monitor/MotionSettings.h"
#include "monitor/WatchVC.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace StoryboardTable {

void registerScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController(kRootScreen, [] { return std::make_shared<ui::ViewController>(); });
    std::weak_ptr<ui::Storyboard> weak = storyboard.shared_from_this();
    storyboard.registerViewController(kMainNavigation, [weak]() -> std::shared_ptr<ui::ViewController> {
        auto board = weak.lock();
        if (!board) return nullptr;
        return ui::NavigationController::withRoot(board->instantiateViewController(kRootScreen));
    });
    storyboard.registerViewController(StreamVC::kStoryboardIdentifier, [] { return std::make_shared<StreamVC>(); });
    // The home screen's way to the camera screen, from the root until the home screen comes.
    storyboard.registerSegue(kRootScreen, StreamVC::kSegueIdentifier,
                             {.destinationIdentifier = StreamVC::kStoryboardIdentifier, .kind = ui::SegueKind::push});
    // The monitor screen's settings screens.
    storyboard.registerViewController(WatchVC::kStoryboardIdentifier, [] { return std::make_shared<WatchVC>(); });
    storyboard.registerViewController("MotionSettings", [] { return std::make_shared<MotionSettings>(); });
    storyboard.registerViewController("BrightnessSettings", [] { return std::make_shared<BrightnessSettings>(); });
    for (const char* segue : {MonitorSegue::kMotionSettings, MonitorSegue::kAudioMotionSettings}) {
        storyboard.registerSegue(WatchVC::kStoryboardIdentifier, segue,
                                 {.destinationIdentifier = "MotionSettings", .kind = ui::SegueKind::push});
    }
    storyboard.registerSegue(WatchVC::kStoryboardIdentifier, MonitorSegue::kBrightnessSettings,
                             {.destinationIdentifier = "BrightnessSettings", .kind = ui::SegueKind::push});
    storyboard.registerViewController(AdController::kStoryboardIdentifier, [] {
        auto screen = std::make_shared<AdController>();
        screen->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        return screen;
    });
    storyboard.setInitialViewController(kMainNavigation);
}

}  // namespace StoryboardTable
