/*
 * Keeps the stack as this controller's children, bottom first. Push, pop, pop-to and setting the
 * list each copy the current children, edit the copy and hand it to replaceStack. replaceStack
 * ends any pending transition, warns and links screens, sets the children at once, puts the new
 * top's view in place and starts the appearance calls. Unlinking, removing the old view and the
 * did-calls wait for a PendingTransition, which runs them before returning or after
 * kTransitionDuration.
 */
#include "NavigationController.h"

#include <algorithm>

#include "PendingTransition.h"
#include "Screen.h"
#include "View.h"
#include "platform/base/Log.h"

namespace ui {
namespace {

// Compares by pointer identity with a linear search, so the same screen counts as present wherever
// it sits.
bool contains(const std::vector<std::shared_ptr<ViewController>>& list, const std::shared_ptr<ViewController>& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// A null root leaves the stack empty. The new controller is not on screen yet, so setting the
// stack sends no appearance calls.
std::shared_ptr<NavigationController> NavigationController::withRoot(std::shared_ptr<ViewController> root) {
    auto navigation = std::make_shared<NavigationController>();
    if (root) navigation->setViewControllers({std::move(root)}, false);
    return navigation;
}

void NavigationController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    // The top is the last child. An empty stack gives null.
    return children().empty() ? nullptr : children().back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

bool NavigationController::isTransitionInProgress() const {
    // A transition whose end has already run, or was dropped with the main loop, counts as not in
    // progress.
    return navigationTransition_ && !navigationTransition_->isFinished();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childrenForAppearance() const {
    // Only the top screen receives appearance calls forwarded by the base class; the screens below
    // it get none.
    if (children().empty()) return {};
    return {children().back()};
}

bool NavigationController::isOnScreen() const {
    // Appearing counts as on screen, so a push made while this controller is itself appearing
    // still drives the screens' appearance calls.
    return appearanceState() == AppearanceState::appeared || appearanceState() == AppearanceState::appearing;
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    // Loads the view first so that showTopView has a superview to place the top's view in.
    loadViewIfNeeded();
    // A null screen, one already in this stack, or one with any parent is refused with only a log
    // line. The stack is left unchanged.
    if (!controller || contains(children(), controller) || controller->parent()) {
        base::Log::log("ui: a screen already on a stack cannot be pushed");
        return;
    }
    auto stack = children();
    stack.push_back(controller);
    replaceStack(std::move(stack), animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    loadViewIfNeeded();
    // The root cannot be popped: a stack of one or none returns null and starts no transition.
    if (children().size() < 2) return nullptr;
    auto stack = children();
    auto popped = stack.back();
    stack.pop_back();
    replaceStack(std::move(stack), animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    loadViewIfNeeded();
    if (children().empty()) return {};
    // With a single screen, nothing lies above the root, so popToViewController returns empty and
    // leaves the stack alone.
    return popToViewController(children().front(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& controller, bool animated) {
    loadViewIfNeeded();
    auto stack = children();
    auto found = std::find(stack.begin(), stack.end(), controller);
    if (found == stack.end()) return {};
    // The screens above the found one, bottom to top. For example, stack [A,B,C,D] popped to B
    // gives popped [C,D] and stack [A,B]. If the screen is already on top, nothing is popped and
    // no transition starts.
    std::vector<std::shared_ptr<ViewController>> popped(found + 1, stack.end());
    stack.erase(found + 1, stack.end());
    if (!popped.empty()) replaceStack(std::move(stack), animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    loadViewIfNeeded();
    // The list is taken as given; replaceStack detaches added screens from any other parent.
    replaceStack(std::move(controllers), animated);
}

void NavigationController::showTopView(const std::shared_ptr<ViewController>& top,
                                       const std::shared_ptr<ViewController>& below) {
    auto topView = top->view();
    topView->setFrame(view()->bounds());
    topView->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    auto belowView = below ? below->viewIfLoaded() : nullptr;
    // Runs after the children are replaced, so "below not in children" means the old top was
    // removed. Pushing puts the new view above the old one. Going back puts it below, so the
    // leaving view stays in front until the transition removes it. For example, popping [A,B] to
    // [A] inserts A's view under B's.
    bool goingBack = below && !contains(children(), below);
    if (belowView && belowView->superview() == view() && !goingBack) {
        view()->insertSubviewAbove(topView, belowView);
    } else if (belowView && belowView->superview() == view()) {
        view()->insertSubviewBelow(topView, belowView);
    } else {
        view()->addSubview(topView);
    }
}

// Every stack change: links the new screens, moves the top, and ends with the did-calls.
void NavigationController::replaceStack(std::vector<std::shared_ptr<ViewController>> stack, bool animated) {
    // Finishing first runs the earlier transition's removals and did-calls against the stack they
    // were meant for, before this change reads children().
    detail::finishIfPending(navigationTransition_);
    // Captured strongly by the end closure, so the controller outlives the end that calls
    // didMoveToParent(self.get()).
    auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
    auto oldStack = children();
    auto oldTop = oldStack.empty() ? nullptr : oldStack.back();
    auto newTop = stack.empty() ? nullptr : stack.back();

    // The difference is taken by identity. For example, old [A,B,C] and new [A,D] give added [D]
    // and removed [B,C]. A screen kept in both lists gets no parent calls, even if it moves within
    // the stack.
    std::vector<std::shared_ptr<ViewController>> added, removed;
    for (auto& controller : stack) {
        if (!contains(oldStack, controller)) added.push_back(controller);
    }
    for (auto& controller : oldStack) {
        if (!contains(stack, controller)) removed.push_back(controller);
    }
    // Removed screens keep their parent until the end runs, so they still belong to the stack
    // while they disappear.
    for (auto& controller : removed) controller->willMoveToParent(nullptr);
    for (auto& controller : added) {
        controller->removeFromParent();
        controller->willMoveToParent(this);
        controller->parent_ = weak_from_this();
    }
    children_ = stack;

    // Appearance calls go out only when the top actually changes. Reordering screens under an
    // unchanged top sends none.
    bool visible = isOnScreen() && oldTop != newTop;
    if (newTop && newTop != oldTop) showTopView(newTop, oldTop);
    // Set only while the leaving top disappears; the end clears it.
    if (oldTop && contains(removed, oldTop)) oldTop->movingFromParent_ = true;
    if (visible) {
        if (oldTop) oldTop->beginAppearanceTransition(false, animated);
        if (newTop) newTop->beginAppearanceTransition(true, animated);
    }
    // Runs the end before returning unless it is both animated and visible. Otherwise the end runs
    // after kTransitionDuration on the main loop.
    navigationTransition_ = detail::PendingTransition::start(
        animated && visible, kTransitionDuration, [self, oldTop, newTop, added, removed, visible] {
            if (oldTop && oldTop != newTop) {
                if (auto oldView = oldTop->viewIfLoaded()) oldView->removeFromSuperview();
            }
            if (visible) {
                if (oldTop) oldTop->endAppearanceTransition();
                if (newTop) newTop->endAppearanceTransition();
            }
            // Did-calls come last: removed screens are unlinked first, then added screens are told
            // about their new parent.
            if (oldTop) oldTop->movingFromParent_ = false;
            for (auto& controller : removed) {
                controller->parent_.reset();
                controller->didMoveToParent(nullptr);
            }
            for (auto& controller : added) controller->didMoveToParent(self.get());
        });
}

}  // namespace ui
