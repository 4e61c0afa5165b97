/*
 * Fills a ui::Storyboard with one factory per screen identifier and with segues keyed by a source
 * identifier and a segue name, each naming a destination identifier and a push or modal kind.
 * registerScreens adds the navigation root, then the home-side screens through
 * registerHomeScreens, then the monitor's settings, melody, recorder and ad screens. It then hands
 * the storyboard to AllowSettings and AccountStoryboard for their own screens and ends by choosing
 * the initial scene. registerHomeScreens also installs the LiveViewInputs hand-over, which fills a
 * WatchVC from the inputs a source screen supplies.
 */
#include "app/StoryboardTable.h"

#include "account/AccountStoryboard.h"
#include "account/AdController.h"
#include "account/CodeVC.h"
#include "account/HKOnboard.h"
#include "account/HomeVC.h"
#include "account/Login.h"
#include "account/MainVC.h"
#include "account/PageContentViewController.h"
#include "account/LiveViewInputs.h"
#include "account/PageViewController.h"
#include "account/VideoInstructionViewController.h"
#include "camera/StreamVC.h"
#include "core/AudioRecorderScreen.h"
#include "core/widgets/AllowSettings.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MonitorKeys.h"
#include "monitor/MotionSettings.h"
#include "monitor/SendSound.h"
#include "monitor/WatchVC.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "recordings/EventLog.h"
#include "recordings/MyVideos.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"

namespace StoryboardTable {

namespace {

// Home, camera list, code entry, onboarding.
void registerHomeScreens(ui::Storyboard& storyboard) {
    // Each factory builds a new instance every time the storyboard instantiates that identifier.
    storyboard.registerViewController(HomeVC::kStoryboardIdentifier, [] { return std::make_shared<HomeVC>(); });
    storyboard.registerViewController(MainVC::kStoryboardIdentifier, [] { return std::make_shared<MainVC>(); });
    storyboard.registerViewController(CodeVC::kStoryboardIdentifier, [] { return std::make_shared<CodeVC>(); });
    storyboard.registerViewController(VideoInstructionViewController::kStoryboardIdentifier,
                                      [] { return std::make_shared<VideoInstructionViewController>(); });
    storyboard.registerViewController(HKOnboard::kStoryboardIdentifier, [] { return std::make_shared<HKOnboard>(); });
    // The onboarding pager is registered under HKOnboard's pager identifier but is built as a
    // generic PageViewController.
    storyboard.registerViewController(HKOnboard::kPagerIdentifier, [] { return std::make_shared<PageViewController>(); });
    storyboard.registerViewController(PageContentViewController::kStoryboardIdentifier,
                                      [] { return std::make_shared<PageContentViewController>(); });
    // EventLog and MyVideos are registered under identifiers that AccountStoryboard declares, and
    // the home and camera-list segues below reach them.
    storyboard.registerViewController(AccountStoryboard::kEventLogIdentifier, [] { return std::make_shared<EventLog>(); });
    storyboard.registerViewController(AccountStoryboard::kMyVideosIdentifier, [] { return std::make_shared<MyVideos>(); });
    // Both helpers capture the storyboard by reference and are used only inside this function, so
    // the reference cannot outlive the storyboard.
    const auto push = [&storyboard](const char* source, const char* segue, const char* destination) {
        storyboard.registerSegue(source, segue, {.destinationIdentifier = destination, .kind = ui::SegueKind::push});
    };
    const auto modal = [&storyboard](const char* source, const char* segue, const char* destination) {
        storyboard.registerSegue(source, segue, {.destinationIdentifier = destination, .kind = ui::SegueKind::modal});
    };
    // StreamVC is a destination here but is registered in registerScreens. A segue names only an
    // identifier, so it resolves once both registrations are done.
    push(HomeVC::kStoryboardIdentifier, HomeVC::kCameraSegue, StreamVC::kStoryboardIdentifier);
    push(HomeVC::kStoryboardIdentifier, HomeVC::kMonitorSegue, MainVC::kStoryboardIdentifier);
    push(HomeVC::kStoryboardIdentifier, HomeVC::kStartRecSegue, WatchVC::kStoryboardIdentifier);
    // The first sign-in closes by dismissal, as does the sign-up screen it may lead to.
    modal(HomeVC::kStoryboardIdentifier, HomeVC::kFirstLoginSegue, Login::kStoryboardIdentifier);
    modal(HomeVC::kStoryboardIdentifier, HomeVC::kEventLogSegue, AccountStoryboard::kEventLogIdentifier);
    // Both of these segue names from MainVC lead to the same WatchVC destination.
    push(MainVC::kStoryboardIdentifier, MainVC::kOpenSegue, WatchVC::kStoryboardIdentifier);
    push(MainVC::kStoryboardIdentifier, MainVC::kStartRecSegue, WatchVC::kStoryboardIdentifier);
    push(MainVC::kStoryboardIdentifier, MainVC::kStartCodeEnterSegue, CodeVC::kStoryboardIdentifier);
    modal(MainVC::kStoryboardIdentifier, MainVC::kEventLogSegue, AccountStoryboard::kEventLogIdentifier);
    push(CodeVC::kStoryboardIdentifier, CodeVC::kWatchSegue, WatchVC::kStoryboardIdentifier);
    // The live view's inputs, from the screens below it that open it.
    LiveViewInputs::setHandOver([](ui::ViewController& destination, const LiveViewInputs& inputs) {
        auto* live = dynamic_cast<WatchVC*>(&destination);
        if (!live) return false;
        live->setCodeValue(inputs.codeValue);
        live->setIsNeedToStartRecording(inputs.isNeedToStartRecording);
        live->setQzKnownOnline(inputs.qzKnownOnline);
        live->setQzKnownAgo(inputs.qzKnownAgo);
        live->setQzKnownNetwork(inputs.qzKnownNetwork);
        live->setQzKnownBattery(inputs.qzKnownBattery);
        live->setQzKnownName(inputs.qzKnownName);
        return true;
    });
}

}  // namespace

// The factories are registered before the initial scene is chosen at the end. Calling order
// matters only there, because segues and the root factory resolve identifiers when they are used.
void registerScreens(ui::Storyboard& storyboard) {
    // Held by hand: the storyboard keeps this factory, and the factory returns a value.
    std::weak_ptr<ui::Storyboard> weak = storyboard.shared_from_this();
    // This factory wraps a fresh HomeVC in a NavigationController. HomeVC is looked up only when
    // the factory runs, so it only has to be registered before the first instantiation. Once the
    // storyboard is gone, the lock fails and the factory returns null.
    storyboard.registerViewController(kMainNavigation, [weak]() -> std::shared_ptr<ui::ViewController> {
        auto board = weak.lock();
        if (!board) return nullptr;
        return ui::NavigationController::withRoot(board->instantiateViewController(HomeVC::kStoryboardIdentifier));
    });
    storyboard.registerViewController(StreamVC::kStoryboardIdentifier, [] { return std::make_shared<StreamVC>(); });
    // Home, camera list, code entry, onboarding: the roads from the home screen to the two roles.
    registerHomeScreens(storyboard);
    // The monitor screen's settings screens.
    storyboard.registerViewController(WatchVC::kStoryboardIdentifier, [] { return std::make_shared<WatchVC>(); });
    // These screens use plain string identifiers, and the segue destinations below must match them
    // exactly.
    storyboard.registerViewController("MotionSettings", [] { return std::make_shared<MotionSettings>(); });
    storyboard.registerViewController("BrightnessSettings", [] { return std::make_shared<BrightnessSettings>(); });
    // The plain and audio motion-settings segues both push the same MotionSettings screen.
    for (const char* segue : {MonitorSegue::kMotionSettings, MonitorSegue::kAudioMotionSettings}) {
        storyboard.registerSegue(WatchVC::kStoryboardIdentifier, segue,
                                 {.destinationIdentifier = "MotionSettings", .kind = ui::SegueKind::push});
    }
    storyboard.registerSegue(WatchVC::kStoryboardIdentifier, MonitorSegue::kBrightnessSettings,
                             {.destinationIdentifier = "BrightnessSettings", .kind = ui::SegueKind::push});
    // Melodies: the monitor screen's melody screen.
    storyboard.registerViewController("SendSound", [] { return std::make_shared<SendSound>(); });
    storyboard.registerSegue(WatchVC::kStoryboardIdentifier, MonitorSegue::kSendSound,
                             {.destinationIdentifier = "SendSound", .kind = ui::SegueKind::push});
    // The voice-message recorder the monitor screen opens.
    storyboard.registerViewController(AudioRecorderScreen::kStoryboardIdentifier,
                                      [] { return std::make_shared<PXAudioRecorderViewController>(); });
    // Every new AdController is set to full-screen modal presentation before the storyboard hands
    // it out.
    storyboard.registerViewController(AdController::kStoryboardIdentifier, [] {
        auto screen = std::make_shared<AdController>();
        screen->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        return screen;
    });
    // The allow-in-Settings screen: the push pre-prompts and the refused camera, microphone or pushes.
    AllowSettings::registerScreens(storyboard);
    // Account screens: menu, sign-in, sign-up, password change, languages.
    AccountStoryboard::registerScreens(storyboard);
    // main's makeWindow calls registerScreens and then instantiateInitialViewController, which
    // runs the kMainNavigation factory above.
    storyboard.setInitialViewController(kMainNavigation);
}

}  // namespace StoryboardTable
