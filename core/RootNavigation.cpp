/*
 * Brings the app back to its first screen before running a caller's step: on a later main-queue
 * turn, anything presented over the key window's root is dismissed without animation, and only in
 * that dismissal's completion is the navigation stack popped and the step run.
 */
#include "core/RootNavigation.h"

#include "platform/base/Queue.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace RootNavigation {

namespace {

std::shared_ptr<ui::ViewController> keyWindowRoot() {
    auto window = ui::Application::shared().keyWindow();
    return window ? window->rootViewController() : nullptr;
}

// The root is either the navigation controller itself or a screen inside one; with neither, the
// step still runs and is given a null controller.
void popToRootThen(const std::shared_ptr<ui::ViewController>& root, const Step& step) {
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(root);
    if (!navigation && root) navigation = root->navigationController();
    if (navigation) navigation->popToRootViewController(false);
    if (step) step(navigation);
}

}  // namespace

void returnToRootThen(Step step) {
    base::Queue::main()->async([step = std::move(step)] {
        auto root = keyWindowRoot();
        if (root && root->presentedViewController()) {
            root->dismiss(false, [root, step] { popToRootThen(root, step); });
        } else {
            popToRootThen(root, step);
        }
    });
}

std::shared_ptr<ui::ViewController> topMostController() {
    auto top = keyWindowRoot();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

}  // namespace RootNavigation
