#pragma once
// A stack of screens where only the top one shows. Push, pop, pop to root and replacing the
// stack all run one transition: the old top gets will-disappear and the new top will-appear at
// once, then did-disappear and did-appear when the transition ends (after its duration on the
// main loop when animated, before returning when not). The stack itself changes at once. A new
// transition asked for while one runs first ends the running one. Appearance calls reach the
// stack only while the navigation controller itself is on screen.
#include <memory>
#include <vector>

#include "ViewController.h"

namespace ui {

class NavigationController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.35;

    // A navigation controller whose stack starts with the root screen.
    static std::shared_ptr<NavigationController> withRoot(std::shared_ptr<ViewController> root);

    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // The popped screen, or null at the root.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller,
                                                                     bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children(); }
    std::shared_ptr<ViewController> topViewController() const;
    // What this navigation controller presents, else the top screen.
    std::shared_ptr<ViewController> visibleViewController() const;
    bool isTransitionInProgress() const;

    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false) { navigationBarHidden_ = hidden; }

    void loadView() override;

protected:
    std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const override;

private:
    void replaceStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated);
    void showTopView(const std::shared_ptr<ViewController>& top, const std::shared_ptr<ViewController>& below);
    bool isOnScreen() const;

    std::shared_ptr<detail::PendingTransition> navigationTransition_;
    bool navigationBarHidden_ = false;
};

}  // namespace ui
