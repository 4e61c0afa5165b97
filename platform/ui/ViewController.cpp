/*
 * Implements the screen controller: its view loads lazily, its appearance state steps through
 * will/did calls, and it handles modal presentation, dismissal, containment and segues. present()
 * picks a host (the nearest context-defining ancestor, or the root), links host and presented
 * through presented_/presenting_, and places the presented view in the host's window. It then
 * begins appearance transitions and stores a PendingTransition on the host whose closure ends
 * them. dismissPresented() collects the nested presentations under the host, begins their
 * disappearance innermost first, and tears them down in the same order when its transition ends.
 * Any transition still stored in transition_ is handed to detail::finishIfPending before the field
 * is reused, so a begin is never left without its end.
 */
#include "ViewController.h"

#include <algorithm>
#include <utility>

#include "GestureRecognizer.h"
#include "NavigationController.h"
#include "PendingTransition.h"
#include "PopoverPresentationController.h"
#include "Screen.h"
#include "Storyboard.h"
#include "View.h"
#include "Window.h"
#include "platform/base/Log.h"

namespace ui {
namespace {

constexpr Size kDefaultPopoverSize{320, 320};
constexpr double kSheetTopGap = 10;

// automatic is handled as pageSheet, so it gets sheet placement and an outside view.
PresentationStyle effectiveStyle(const ViewController& controller) {
    auto style = controller.modalPresentationStyle();
    return style == PresentationStyle::automatic ? PresentationStyle::pageSheet : style;
}

// Only these two styles send the presenter disappear calls and take its view out of the window;
// the over- styles leave it in place.
bool coversPresenter(PresentationStyle style) {
    return style == PresentationStyle::fullScreen || style == PresentationStyle::currentContext;
}

// These styles look for a definesPresentationContext ancestor instead of going straight to the
// root.
bool presentsInContext(PresentationStyle style) {
    return style == PresentationStyle::currentContext || style == PresentationStyle::overCurrentContext;
}

// Styles whose screen leaves part of the window around it.
bool leavesWindowAround(PresentationStyle style) {
    return style == PresentationStyle::pageSheet || style == PresentationStyle::formSheet ||
           style == PresentationStyle::popover;
}

// The window around a presented popover or sheet: it takes every touch there, and a click leaves
// the presented screen as its cancel or close does.
std::shared_ptr<View> outsideOf(const std::shared_ptr<ViewController>& presented, const Rect& windowBounds) {
    auto outside = std::make_shared<View>(windowBounds);
    outside->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    // Captured weakly because the presented controller owns outside_, which owns this recognizer
    // and closure; a strong capture would keep the controller alive through its own view.
    std::weak_ptr<ViewController> weak = presented;
    outside->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
        if (auto screen = weak.lock()) screen->dismissAsCancelled();
    }));
    return outside;
}

}  // namespace

ViewController::ViewController() = default;

ViewController::~ViewController() {
    // Moved into a local first, so each handler runs once and the member list is not walked while
    // the handlers run.
    auto handlers = std::move(destroyHandlers_);
    for (auto& handler : handlers) handler();
}

std::shared_ptr<View> ViewController::view() {
    // If an overriding loadView() never calls setView(), a plain view the size of the main screen
    // is used. viewDidLoad() runs once, since view_ is set afterwards.
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    // Clears the old view's back link, so a replaced view no longer names this controller.
    if (view_) view_->controller_.reset();
    view_ = std::move(view);
    if (view_) view_->controller_ = weak_from_this();
}

void ViewController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(Color::white());
    setView(root);
}

void ViewController::viewWillTransitionToSize(Size size) {
    for (auto& child : children_) child->viewWillTransitionToSize(size);
}

void ViewController::onDestroy(std::function<void()> handler) { destroyHandlers_.push_back(std::move(handler)); }

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Ignores a call that repeats the current direction. For example, begin(true) while appearing
    // or appeared returns, so viewWillAppear fires only once.
    if (appearing == (appearance_ == AppearanceState::appearing || appearance_ == AppearanceState::appeared)) return;
    appearanceAnimated_ = animated;
    // Holds a strong reference because the hooks may release the last outside owner.
    auto keep = shared_from_this();
    if (appearing) {
        loadViewIfNeeded();
        appearance_ = AppearanceState::appearing;
        viewWillAppear(animated);
    } else {
        appearance_ = AppearanceState::disappearing;
        viewWillDisappear(animated);
    }
    // Children get their calls after this controller's hook; layout runs last, so changes made in
    // will-appear hooks are laid out.
    for (auto& child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
    if (appearing && view_) view_->layoutIfNeeded();
}

void ViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    // Only a transition in progress is ended, using the animated flag saved by begin. Otherwise it
    // returns without touching the children.
    if (appearance_ == AppearanceState::appearing) {
        appearance_ = AppearanceState::appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::disappearing) {
        appearance_ = AppearanceState::disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    for (auto& child : childrenForAppearance()) child->endAppearanceTransition();
}

PopoverPresentationController& ViewController::popoverPresentationController() {
    if (!popover_) popover_ = std::make_unique<PopoverPresentationController>();
    return *popover_;
}

std::shared_ptr<ViewController> ViewController::rootAncestor() {
    auto root = shared_from_this();
    while (auto up = root->parent()) root = up;
    return root;
}

// For in-context styles the search starts at this controller itself; if no ancestor defines a
// context, the root is the host, as for every other style.
std::shared_ptr<ViewController> ViewController::presentationHost(PresentationStyle style) {
    if (presentsInContext(style)) {
        for (auto candidate = shared_from_this(); candidate; candidate = candidate->parent()) {
            if (candidate->definesPresentationContext_) return candidate;
        }
    }
    return rootAncestor();
}

void ViewController::placePresentedView(ViewController& host, ViewController& presented) {
    // Nothing is placed when the host's view is not loaded or not in a window.
    auto hostView = host.viewIfLoaded();
    auto window = hostView ? hostView->window() : nullptr;
    if (!window) return;
    auto view = presented.view();
    Rect frame = window->bounds();
    switch (effectiveStyle(presented)) {
    case PresentationStyle::currentContext:
    case PresentationStyle::overCurrentContext:
        // The presented view covers exactly the host's view, converted to window coordinates.
        frame = hostView->convertRect(hostView->bounds(), window.get());
        break;
    case PresentationStyle::pageSheet:
    case PresentationStyle::formSheet: {
        // Example: a 20-point safe top in an 800×600 window gives top 30 and frame {0, 30, 800,
        // 570}.
        double top = window->safeAreaInsets().top + kSheetTopGap;
        frame = {0, top, frame.width(), frame.height() - top};
        break;
    }
    case PresentationStyle::popover: {
        Size size = presented.preferredContentSize();
        // A zero or negative preferred size falls back to 320×320.
        if (size.width <= 0 || size.height <= 0) size = kDefaultPopoverSize;
        auto& anchor = presented.popoverPresentationController();
        // Without a source view the popover anchors to a zero-size point at the window centre.
        Rect source = anchor.sourceView() ? anchor.sourceView()->convertRect(anchor.sourceRect(), window.get())
                                          : Rect{window->bounds().center(), {0, 0}};
        // Centred under the source and clamped inside the window. Example: width 1000, size 320,
        // source midX 950 gives 790, clamped to 680. If the popover is wider than the window, the
        // bounds collapse to 0.
        double x = std::clamp(source.midX() - size.width / 2, 0.0, std::max(0.0, frame.width() - size.width));
        double y = std::clamp(source.maxY(), 0.0, std::max(0.0, frame.height() - size.height));
        frame = {x, y, size.width, size.height};
        break;
    }
    default: break;
    }
    view->setFrame(frame);
    view->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    // The outside view is added before the presented view, so it sits above everything else but
    // under the presented screen.
    if (leavesWindowAround(effectiveStyle(presented))) {
        presented.outside_ = outsideOf(presented.shared_from_this(), window->bounds());
        window->addSubview(presented.outside_);
    }
    window->addSubview(view);
}

void ViewController::coverView() {
    auto parentView = view_ ? view_->superview() : nullptr;
    if (!parentView) return;
    const auto& siblings = parentView->subviews();
    // The index is recorded so that uncoverView() restores the same stacking position among the
    // siblings.
    coveredIndex_ = std::find(siblings.begin(), siblings.end(), view_) - siblings.begin();
    coveredSuperview_ = parentView;
    view_->removeFromSuperview();
}

void ViewController::uncoverView() {
    auto parentView = coveredSuperview_.lock();
    coveredSuperview_.reset();
    // The view is reinserted only if it has not been placed somewhere else in the meantime.
    if (parentView && view_ && !view_->superview()) parentView->insertSubview(view_, coveredIndex_);
}

void ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion) {
    if (!controller) return;
    auto style = effectiveStyle(*controller);
    auto host = presentationHost(style);
    // The presenting screen is checked here, because in-context presentations may go to an
    // ancestor rather than this controller.
    if (host->presented_) {
        base::Log::log("ui: a screen that already presents another cannot present " + controller->title_);
        return;
    }
    if (controller->presenting_.lock() || controller->parent() || controller.get() == this) {
        base::Log::log("ui: a screen already shown cannot be presented again");
        return;
    }
    // Finishes the host's earlier transition before transition_ is overwritten.
    detail::finishIfPending(host->transition_);
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->loadViewIfNeeded();
    placePresentedView(*host, *controller);
    bool covers = coversPresenter(style);
    controller->beingPresented_ = true;
    if (covers) host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    host->transition_ = detail::PendingTransition::start(
        animated, kPresentationDuration, [host, controller, covers, completion = std::move(completion)] {
            controller->beingPresented_ = false;
            // The covered host view leaves the window only when the transition ends, so it stays
            // visible during the animation.
            if (covers) host->coverView();
            controller->endAppearanceTransition();
            if (covers) host->endAppearanceTransition();
            if (completion) completion();
        });
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    // First looks for something this controller or an ancestor presents; failing that, the
    // presenter of this controller or an ancestor dismisses it. With neither, nothing happens.
    for (auto candidate = shared_from_this(); candidate; candidate = candidate->parent()) {
        if (candidate->presented_) {
            candidate->dismissPresented(animated, std::move(completion));
            return;
        }
    }
    for (auto candidate = shared_from_this(); candidate; candidate = candidate->parent()) {
        if (auto host = candidate->presenting_.lock()) {
            host->dismissPresented(animated, std::move(completion));
            return;
        }
    }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    detail::finishIfPending(transition_);
    std::vector<std::shared_ptr<ViewController>> chain;
    // Follows presentedInside(), so presentations made by children are collected too; front() is
    // the direct one.
    for (auto next = presented_; next; next = next->presentedInside()) {
        detail::finishIfPending(next->transition_);
        chain.push_back(next);
    }
    if (chain.empty()) return;
    // Only the directly presented screen's style decides whether this host gets its view back.
    bool uncovers = coversPresenter(effectiveStyle(*chain.front()));
    // Runs in reverse order, so the innermost presentation gets viewWillDisappear first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransition(false, animated);
    }
    if (uncovers) {
        // The view goes back into the window before will-appear, so the appearance layout acts on
        // an attached view.
        uncoverView();
        beginAppearanceTransition(true, animated);
    }
    auto self = shared_from_this();
    transition_ = detail::PendingTransition::start(
        animated, kPresentationDuration, [self, chain, uncovers, completion = std::move(completion)] {
            // Innermost first: each screen's view and outside view are removed, its appearance
            // ends, and both links to its host are cleared.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                auto& gone = *it;
                if (auto view = gone->viewIfLoaded()) view->removeFromSuperview();
                if (auto outside = std::exchange(gone->outside_, nullptr)) outside->removeFromSuperview();
                gone->coveredSuperview_.reset();
                gone->endAppearanceTransition();
                gone->beingDismissed_ = false;
                if (auto host = gone->presenting_.lock()) host->presented_.reset();
                gone->presenting_.reset();
            }
            if (uncovers) self->endAppearanceTransition();
            if (completion) completion();
        });
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    for (auto candidate = std::const_pointer_cast<ViewController>(shared_from_this()); candidate;
         candidate = candidate->parent()) {
        if (candidate->presented_) return candidate->presented_;
    }
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (auto candidate = std::const_pointer_cast<ViewController>(shared_from_this()); candidate;
         candidate = candidate->parent()) {
        if (auto host = candidate->presenting_.lock()) return host;
    }
    return nullptr;
}

// Depth first: a presentation by this controller wins, then the first child's that has one.
std::shared_ptr<ViewController> ViewController::presentedInside() const {
    if (presented_) return presented_;
    for (const auto& child : children_) {
        if (auto presented = child->presentedInside()) return presented;
    }
    return nullptr;
}

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // Ignores null, self and an existing child. removeFromParent() first detaches the child from
    // any other parent and calls didMoveToParent(nullptr) on it.
    if (!child || child.get() == this || child->parent().get() == this) return;
    child->removeFromParent();
    child->willMoveToParent(this);
    children_.push_back(child);
    // The back pointer is weak; the parent owns the child through children_.
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParent() {
    auto parentController = parent_.lock();
    if (!parentController) return;
    // Held because erasing from the parent's list may drop the last strong reference.
    auto keep = shared_from_this();
    auto& siblings = parentController->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_.reset();
    didMoveToParent(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // Starts at the parent, so a NavigationController never reports itself.
    for (auto up = parent(); up; up = up->parent()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(up)) return navigation;
    }
    return nullptr;
}

void ViewController::setStoryboard(const std::shared_ptr<Storyboard>& storyboard, std::string identifier) {
    storyboard_ = storyboard;
    storyboardIdentifier_ = std::move(identifier);
}

bool ViewController::performSegue(const std::string& identifier, const std::any& sender) {
    // Without an assigned storyboard, Storyboard::main() handles the segue.
    auto board = storyboard_ ? storyboard_ : Storyboard::main();
    return board->performSegue(*this, identifier, sender);
}

}  // namespace ui
