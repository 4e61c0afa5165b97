#pragma once
// The storyboard "Main": every screen of the application under its storyboard identifier, and the
// segues between them. The initial scene is the navigation stack whose root is the home screen.
namespace ui {
class Storyboard;
}

namespace StoryboardTable {

inline constexpr const char* kMainNavigation = "MainNavigation";

void registerScreens(ui::Storyboard& storyboard);

}  // namespace StoryboardTable
