#pragma once
// The way back to the application's first screen: whatever is presented over the key window's
// root is dismissed and its navigation stack popped to the root screen, without animation, before
// the caller's step runs. Pushes, links and the picture-in-picture return go through it before
// they post what the first screen handles. Main thread.
#include <functional>
#include <memory>

namespace ui {
class NavigationController;
class ViewController;
}  // namespace ui

namespace RootNavigation {

using Step = std::function<void(const std::shared_ptr<ui::NavigationController>& navigation)>;

// Always on a later turn of the main queue. The step gets the root's navigation controller (none
// when there is no window or stack) and is skipped when empty.
void returnToRootThen(Step step);
// The screen on top: from the key window's root along what each screen presents.
std::shared_ptr<ui::ViewController> topMostController();

}  // namespace RootNavigation
