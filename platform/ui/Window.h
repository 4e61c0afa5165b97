#pragma once
// The root of a view tree on the screen. A window shows its root screen's view filling it, and
// presented screens' views above it; it holds the safe-area insets that its views measure
// against (tests set them to a phone's notch and home indicator). Made key and visible, it
// registers with the Application and its root screen appears. It gathers the regions its views
// mark as needing display.
#include <memory>
#include <vector>

#include "DirtyRegion.h"
#include "View.h"

namespace ui {

class ViewController;

class Window : public View {
public:
    explicit Window(const Rect& frame);
    Window();

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // The old root disappears and the new one appears while the window is visible.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    void makeKeyAndVisible();
    bool isVisible() const { return visible_; }

    EdgeInsets safeAreaInsets() const override { return safeAreaInsets_; }
    void setSafeAreaInsets(const EdgeInsets& insets);

    // The screen on top: the root, or the last one presented over it.
    std::shared_ptr<ViewController> topViewController() const;
    // Escape on the desktop's keyboard, for a row's open menu, else the screen on top; true when
    // it took it.
    bool pressEscape();
    // Gives the window a new size the way a rotation does: the screens hear of it first.
    void transitionToSize(Size size);

    // The parts (in the window's points) whose picture changed since they were last taken: what
    // shows the window draws them again.
    bool needsDisplay() const { return !needsDisplay_.isEmpty(); }
    std::vector<Rect> takeNeedsDisplay() { return needsDisplay_.take(); }

private:
    DirtyRegion needsDisplay_;
    std::shared_ptr<ViewController> root_;
    EdgeInsets safeAreaInsets_;
    bool visible_ = false;
};

}  // namespace ui
