#pragma once
// A screen: the controller of one view tree. Subclasses build their views in loadView() (or
// viewDidLoad()) the first time view() is asked for, and receive the appearance calls
// (will/did appear and disappear) as the screen is presented, dismissed, pushed and popped,
// plus layout and size-transition calls. A controller presents another with a presentation
// style: full-screen (and current-context) presentations make the presenter disappear and take
// its view out of the window; over-full-screen, over-current-context, sheets and popovers leave
// the presenter as it is, with no appearance calls. Without animation a transition ends before
// present()/dismiss() return; animated, it ends (did-appear calls, completion) after its
// duration on the main loop. Around a popover or a sheet, what the window shows takes no touch: a
// click there leaves the presented screen as Escape does (dismissAsCancelled()), and nothing under
// it acts. Segues come from the Storyboard registry: performSegue() asks
// prepareForSegue() on this screen first, then pushes or presents the destination.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Geometry.h"
#include "platform/ui/ControlActions.h"

namespace ui {

class NavigationController;
class PopoverPresentationController;
class Storyboard;
class StoryboardSegue;
class View;
namespace detail {
class PendingTransition;
}

enum class PresentationStyle {
    fullScreen, pageSheet, formSheet, currentContext, overFullScreen, overCurrentContext, popover, automatic
};
enum class TransitionStyle { coverVertical, crossDissolve };
enum class AppearanceState { disappeared, appearing, appeared, disappearing };

class ViewController : public std::enable_shared_from_this<ViewController>, public ControlActions<ViewController> {
public:
    static constexpr double kPresentationDuration = 0.3;

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, loaded on first ask (loadView(), then viewDidLoad()).
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // For loadView() overrides.
    void setView(std::shared_ptr<View> view);

    // Life cycle hooks.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // Before the view takes a new size (a rotation); the default passes it to the children.
    virtual void viewWillTransitionToSize(Size size);
    virtual void willMoveToParent(ViewController* parent) {}
    virtual void didMoveToParent(ViewController* parent) {}
    // Leaves the screen the way its cancel or close does, for Escape on the desktop's keyboard or
    // a click outside it while it is presented; false, doing nothing, when it has neither.
    virtual bool dismissAsCancelled() { return false; }
    // Runs when the controller is destroyed.
    void onDestroy(std::function<void()> handler);

    std::string title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    // Appearance.
    AppearanceState appearanceState() const { return appearance_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingFromParent() const { return movingFromParent_; }
    // Containers and the presentation machinery drive these; each call happens once per change.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Presentation.
    PresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(PresentationStyle style) { presentationStyle_ = style; }
    TransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(TransitionStyle style) { transitionStyle_ = style; }
    void setDefinesPresentationContext(bool defines) { definesPresentationContext_ = defines; }
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size size) { preferredContentSize_ = size; }
    PopoverPresentationController& popoverPresentationController();

    // Refused (logged, completion not run) while the presenting screen already presents one.
    void present(const std::shared_ptr<ViewController>& controller, bool animated,
                 std::function<void()> completion = {});
    // Dismisses what this screen (or its container) presented, else this screen itself.
    void dismiss(bool animated, std::function<void()> completion = {});
    // What this screen or one of its containers presents.
    std::shared_ptr<ViewController> presentedViewController() const;
    // The screen that presented this one or one of its containers.
    std::shared_ptr<ViewController> presentingViewController() const;

    // Containment.
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Calls willMoveToParent(this) on the child; the container calls didMoveToParent after.
    void addChild(const std::shared_ptr<ViewController>& child);
    // Calls didMoveToParent(nullptr); the container calls willMoveToParent(nullptr) before.
    void removeFromParent();
    std::shared_ptr<NavigationController> navigationController() const;

    // Storyboard.
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_; }
    const std::string& storyboardIdentifier() const { return storyboardIdentifier_; }
    void setStoryboard(const std::shared_ptr<Storyboard>& storyboard, std::string identifier);
    // False (logged) when the storyboard has no such segue from this screen.
    bool performSegue(const std::string& identifier, const std::any& sender = {});
    virtual void prepareForSegue(StoryboardSegue& segue, const std::any& sender) {}

protected:
    // The children that receive this controller's appearance calls (all by default).
    virtual std::vector<std::shared_ptr<ViewController>> childrenForAppearance() const { return children_; }

private:
    friend class NavigationController;
    std::shared_ptr<ViewController> rootAncestor();
    std::shared_ptr<ViewController> presentationHost(PresentationStyle style);
    void placePresentedView(ViewController& host, ViewController& presented);
    void coverView();
    void uncoverView();
    void dismissPresented(bool animated, std::function<void()> completion);
    // What this controller or one inside it presents (not looking upwards).
    std::shared_ptr<ViewController> presentedInside() const;

    std::shared_ptr<View> view_;
    std::string title_;
    AppearanceState appearance_ = AppearanceState::disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingFromParent_ = false;
    PresentationStyle presentationStyle_ = PresentationStyle::automatic;
    TransitionStyle transitionStyle_ = TransitionStyle::coverVertical;
    bool definesPresentationContext_ = false;
    bool modalInPresentation_ = false;
    Size preferredContentSize_;
    std::unique_ptr<PopoverPresentationController> popover_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<detail::PendingTransition> transition_;
    // Under a presented popover or sheet: the rest of the window, which takes the clicks outside it.
    std::shared_ptr<View> outside_;
    // Where this screen's view was when a full-screen presentation took it out of the window.
    std::weak_ptr<View> coveredSuperview_;
    size_t coveredIndex_ = 0;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<Storyboard> storyboard_;
    std::string storyboardIdentifier_;
    std::vector<std::function<void()>> destroyHandlers_;
};

}  // namespace ui
