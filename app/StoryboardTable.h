#pragma once
// The storyboard "Main": every screen of the application under its storyboard identifier, and the
// segues between them. The initial scene is the navigation stack whose root is the first screen.
// Until the role screens come, that root is an empty screen, not a pretend home screen.
namespace ui {
class Storyboard;
}

namespace StoryboardTable {

inline constexpr const char* kMainNavigation = "MainNavigation";
inline constexpr const char* kRootScreen = "RootScreen";

void registerScreens(ui::Storyboard& storyboard);

}  // namespace StoryboardTable
