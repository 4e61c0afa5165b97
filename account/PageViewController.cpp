/*
 * Implements the pager: the root is a swipe view, the dots sit in its bottom kDotsHeight points,
 * and the shown page is a child controller filling the rest. Every page change goes through
 * show(), which swaps the child, moves the lit dot by the step given and refetches both neighbours
 * that the swipe and dot handlers later show.
 */
#include "account/PageViewController.h"

#include "platform/ui/PageControl.h"
#include "platform/ui/SwipeView.h"

void PageViewController::loadView() {
    auto root = std::make_shared<ui::SwipeView>(ui::Rect{0, 0, 390, 744});
    // A swipe to the left brings the next page, to the right the one before.
    root->onSwipe(weakly([](PageViewController& self, ui::SwipeDirection direction) {
        if (direction == ui::SwipeDirection::left) self.swipeForward();
        if (direction == ui::SwipeDirection::right) self.swipeBack();
    }));
    // With a 744-high root the dots take y 714 to 744, and the flexible top margin keeps them on
    // the bottom edge as the root resizes.
    dots_ = std::make_shared<ui::PageControl>(ui::Rect{0, 744 - kDotsHeight, 390, kDotsHeight});
    dots_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleTopMargin);
    onAction(*dots_, ui::ControlEvent::valueChanged, &PageViewController::followDots);
    root->addSubview(dots_);
    setView(root);
}

void PageViewController::viewDidLayoutSubviews() {
    if (!current_) return;
    const ui::Rect bounds = view()->bounds();
    current_->view()->setFrame({0, 0, bounds.size.width, bounds.size.height - kDotsHeight});
}

void PageViewController::setViewController(const std::shared_ptr<ui::ViewController>& page) {
    if (auto source = dataSource_.lock()) {
        // The view must be loaded so the dots exist before they are set.
        loadViewIfNeeded();
        dots_->setNumberOfPages(source->presentationCount(*this));
        dots_->setCurrentPage(source->presentationIndex(*this));
        // The lit dot is read back from the control, so shownDot_ holds whatever value the control
        // kept.
        shownDot_ = dots_->currentPage();
    }
    show(page, 0);
}

void PageViewController::show(const std::shared_ptr<ui::ViewController>& page, int dotStep) {
    loadViewIfNeeded();
    if (current_) {
        current_->willMoveToParent(nullptr);
        current_->view()->removeFromSuperview();
        current_->removeFromParent();
    }
    current_ = page;
    if (!page) return;
    addChild(page);
    // Index 0 puts the page below the dots, which stay on top.
    view()->insertSubview(page->view(), 0);
    page->didMoveToParent(this);
    viewDidLayoutSubviews();
    dots_->setCurrentPage(shownDot_ + dotStep);
    shownDot_ = dots_->currentPage();
    askForNeighbours();
}

void PageViewController::askForNeighbours() {
    auto source = dataSource_.lock();
    if (!source || !current_) return;
    before_ = source->viewControllerBefore(*this, *current_);
    after_ = source->viewControllerAfter(*this, *current_);
}

void PageViewController::followDots() {
    // A tap right of lit dot 2 leaves the control at 3, so step is 1 and the pager goes forward.
    const int step = dots_->currentPage() - shownDot_;
    // The page's turn moves the dots; where there is no page that way they stay.
    dots_->setCurrentPage(shownDot_);
    if (step > 0) swipeForward();
    if (step < 0) swipeBack();
}

bool PageViewController::swipeForward() {
    if (!after_) return false;
    show(after_, 1);
    return true;
}

bool PageViewController::swipeBack() {
    if (!before_) return false;
    show(before_, -1);
    return true;
}
