#pragma once
// The account screens' scenes and segues in a storyboard: the menu (alone and as the root of its
// navigation stack, which the home screen and the camera list present) with its roads to the event history, the languages, the sign-in screen, the
// recordings and the password change; the sign-in screen's road to the sign-up screen; and the
// language chooser, pushed from the menu or shown as the camera list's popover.
namespace ui {
class Storyboard;
}

namespace AccountStoryboard {

// The segue of the home screen and the camera list that presents the menu's navigation stack.
inline constexpr const char* kShowMenuSegue = "showMenu";

// Storyboard identifiers of screens built elsewhere that the menu opens.
inline constexpr const char* kEventLogIdentifier = "EventLog";
inline constexpr const char* kMyVideosIdentifier = "MyVideos";
inline constexpr double kLanguagePopoverWidth = 120;
inline constexpr double kLanguagePopoverHeight = 264;

void registerScreens(ui::Storyboard& storyboard);

}  // namespace AccountStoryboard
