/*
 * Keeps a window's root screen and its appearance calls in step with whether the window is shown,
 * and sizes the root's view to fill the window. Escape presses and size changes go to the chain of
 * screens presented over the root. The window's layer reports regions that need display into the
 * window's own dirty region.
 */
#include "Window.h"

#include "Application.h"
#include "ContextMenu.h"
#include "Layer.h"
#include "Screen.h"
#include "ViewController.h"

namespace ui {

Window::Window(const Rect& frame) : View(frame) {
    // The layer writes into this window's region, so regions its views mark gather here. The whole
    // bounds are marked at once, so the first take returns the entire window.
    layer().needsDisplay_ = &needsDisplay_;
    needsDisplay_.add(bounds());
}

Window::Window() : Window(Screen::main().bounds()) {}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // Setting the same controller again does nothing, so it gets no spurious disappear or appear
    // calls.
    if (controller == root_) return;
    auto old = std::move(root_);
    root_ = std::move(controller);
    // Appearance calls run only while the window is visible; a hidden window's root appears later,
    // in makeKeyAndVisible. Both transitions begin before either view moves and end after both
    // have moved, so each screen's calls bracket the swap.
    if (visible_ && old) old->beginAppearanceTransition(false, false);
    if (root_) {
        auto rootView = root_->view();
        rootView->setFrame(bounds());
        // The mask keeps the root's view filling the window when transitionToSize or setFrame
        // changes the window's size later.
        rootView->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
        if (visible_) root_->beginAppearanceTransition(true, false);
        // Index 0 puts the root's view beneath every other subview, such as an open menu.
        insertSubview(rootView, 0);
    }
    if (old) {
        // Only a view that was loaded is removed; an old root whose view was never made is left
        // alone.
        if (auto oldView = old->viewIfLoaded()) oldView->removeFromSuperview();
        if (visible_) old->endAppearanceTransition();
    }
    if (visible_ && root_) root_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    Application::shared().makeKey(self);
    // The window registers as key on every call, but the root appears only the first time the
    // window becomes visible.
    if (visible_) return;
    visible_ = true;
    if (root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
    layoutIfNeeded();
}

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
    safeAreaInsets_ = insets;
    setNeedsLayout();
    // Only direct subviews are marked; they lay out against the new insets on the next layout
    // pass.
    for (const auto& subview : subviews()) subview->setNeedsLayout();
}

std::shared_ptr<ViewController> Window::topViewController() const {
    auto top = root_;
    while (top) {
        auto presented = top->presentedViewController();
        if (!presented) break;
        top = presented;
    }
    return top;
}

void Window::transitionToSize(Size size) {
    // Walks from the root through each presented screen, so every screen on the stack hears of the
    // size before the frame changes.
    for (auto screen = root_; screen; screen = screen->presentedViewController()) {
        screen->viewWillTransitionToSize(size);
    }
    setFrame({frame().origin, size});
    layoutIfNeeded();
}

// A row's menu lies above every screen: it closes first, as a click beside it does.
bool Window::pressEscape() {
    // Only direct subviews are checked, and only the first shown menu is closed; the screens below
    // are not told of this press.
    for (const auto& subview : subviews()) {
        auto menu = std::dynamic_pointer_cast<ContextMenu>(subview);
        if (menu && menu->isShown()) {
            menu->dismiss();
            return true;
        }
    }
    // Without a shown menu, the top screen decides; with no root this returns false.
    auto top = topViewController();
    return top && top->dismissAsCancelled();
}

}  // namespace ui
