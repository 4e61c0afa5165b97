/*
 * Registers the account screens' factories and segues on a storyboard. Each identifier maps to a
 * factory that builds a fresh screen. The menu's navigation entry builds its root through the
 * storyboard itself, using the Menu factory registered first. Segues from the home screen and the
 * camera list present that stack modally, the menu pushes its destinations, and the sign-in screen
 * presents sign-up full screen.
 */
#include "account/AccountStoryboard.h"

#include "account/ChangePassword.h"
#include "account/HomeVC.h"
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/MainVC.h"
#include "account/Menu.h"
#include "account/Registration.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace AccountStoryboard {

namespace {

ui::SegueDefinition pushed(const char* destination) {
    // The designated initialisers leave every other SegueDefinition field at its default.
    return {.destinationIdentifier = destination, .kind = ui::SegueKind::push};
}

}  // namespace

void registerScreens(ui::Storyboard& storyboard) {
    storyboard.registerViewController(Menu::kStoryboardIdentifier, [] { return std::make_shared<Menu>(); });
    // Held by hand: the storyboard keeps this factory, and the factory returns a value.
    std::weak_ptr<ui::Storyboard> weakBoard = storyboard.shared_from_this();
    storyboard.registerViewController(Menu::kNavigationIdentifier, [weakBoard]() -> std::shared_ptr<ui::ViewController> {
        auto board = weakBoard.lock();
        // Once the storyboard is gone, this factory yields null instead of a navigation stack.
        if (!board) return nullptr;
        auto navigation = ui::NavigationController::withRoot(board->instantiateViewController(Menu::kStoryboardIdentifier));
        navigation->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        return navigation;
    });
    storyboard.registerViewController(Login::kStoryboardIdentifier, [] { return std::make_shared<Login>(); });
    storyboard.registerViewController(Registration::kStoryboardIdentifier,
                                      [] { return std::make_shared<Registration>(); });
    storyboard.registerViewController(ChangePassword::kStoryboardIdentifier,
                                      [] { return std::make_shared<ChangePassword>(); });
    storyboard.registerViewController(LanguagesVC::kStoryboardIdentifier,
                                      [] { return std::make_shared<LanguagesVC>(); });
    storyboard.registerViewController(LanguagesVC::kPopoverIdentifier, [] {
        auto chooser = std::make_shared<LanguagesVC>();
        // The popover's preferred size is 120 by 264 points.
        chooser->setModalPresentationStyle(ui::PresentationStyle::popover);
        chooser->setPreferredContentSize({kLanguagePopoverWidth, kLanguagePopoverHeight});
        return chooser;
    });

    // The menu's bar button on the home screen and the camera list.
    for (const char* source : {HomeVC::kStoryboardIdentifier, MainVC::kStoryboardIdentifier}) {
        storyboard.registerSegue(source, kShowMenuSegue,
                                 {.destinationIdentifier = Menu::kNavigationIdentifier, .kind = ui::SegueKind::modal});
    }

    // The menu's roads; every screen opened by segue is pushed on the menu's navigation stack.
    const char* menu = Menu::kStoryboardIdentifier;
    // The event log and recordings identifiers name screens whose factories this function does not
    // register.
    storyboard.registerSegue(menu, Menu::kEventLogSegue, pushed(kEventLogIdentifier));
    storyboard.registerSegue(menu, Menu::kChangeLanguageSegue, pushed(LanguagesVC::kStoryboardIdentifier));
    storyboard.registerSegue(menu, Menu::kMyVideosSegue, pushed(kMyVideosIdentifier));
    storyboard.registerSegue(menu, Menu::kLoginSegue, pushed(Login::kStoryboardIdentifier));
    storyboard.registerSegue(menu, Menu::kChangePasswordSegue, pushed(ChangePassword::kStoryboardIdentifier));
    // Sign-up is presented modally and full screen over sign-in, rather than pushed like the
    // menu's destinations.
    storyboard.registerSegue(Login::kStoryboardIdentifier, Login::kShowRegistrationSegue,
                             {.destinationIdentifier = Registration::kStoryboardIdentifier,
                              .kind = ui::SegueKind::modal,
                              .presentationStyle = ui::PresentationStyle::fullScreen});
}

}  // namespace AccountStoryboard
