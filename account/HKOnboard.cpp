/*
 * Runs the tutorial: a page view controller fills the screen above a skip button, and this screen
 * is its data source. viewDidLoad builds kPageCount parallel lists of titles, image names and
 * texts, with keys numbered from 1 and lists indexed from 0, then shows page 0. Each request for a
 * neighboring page builds a fresh page from the storyboard and updates the skip button's title.
 * Skipping marks the first start as over and dismisses the screen.
 */
#include "account/HKOnboard.h"

#include "account/FirstStart.h"
#include "account/PageContentViewController.h"
#include "core/QZLocalizationSystem.h"
#include "core/Palette.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"

namespace {

// A page that is not a PageContentViewController counts as index 0.
size_t indexOf(ui::ViewController& page) {
    auto* content = dynamic_cast<PageContentViewController*>(&page);
    return content ? content->pageIndex() : 0;
}

}  // namespace

std::shared_ptr<ui::Storyboard> HKOnboard::sourceStoryboard() const {
    // Falls back to the main storyboard when this screen was not loaded from one.
    return storyboard() ? storyboard() : ui::Storyboard::main();
}

void HKOnboard::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 390, 844});
    root->setBackgroundColor(Palette::darkSurface());
    skipButton_ = std::make_shared<ui::Button>(ui::Rect{20, 844 - 80, 350, 50});
    // The flexible top margin keeps the button 80 points above the bottom when the root's height
    // changes.
    skipButton_->setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleTopMargin);
    skipButton_->setTitleColor(ui::Color::white());
    onAction(*skipButton_, ui::ControlEvent::touchUpInside, &HKOnboard::skipTutorial);
    root->addSubview(skipButton_);
    setView(root);
}

void HKOnboard::viewDidLoad() {
    for (size_t page = 1; page <= kPageCount; ++page) {
        const std::string number = std::to_string(page);
        pageTitles_.push_back(localized("onboarding_title_" + number));
        pageImages_.push_back("onboard_" + number);
        pageTexts_.push_back(localized("tutorial.onboard_" + number));
    }
    pageViewController_ = std::dynamic_pointer_cast<PageViewController>(
        sourceStoryboard()->instantiateViewController(kPagerIdentifier));
    // If the storyboard has no such pager, or it is of another type, a plain PageViewController is
    // used.
    if (!pageViewController_) pageViewController_ = std::make_shared<PageViewController>();
    pageViewController_->setDataSource(weakSelf(this));
    pageViewController_->setViewController(viewControllerAtIndex(0));
    const ui::Rect bounds = view()->bounds();
    // The pager leaves kButtonRoom points at the bottom for the skip button.
    pageViewController_->view()->setFrame({0, 0, bounds.size.width, bounds.size.height - kButtonRoom});
    addChild(pageViewController_);
    // Inserted at index 0 so it lies beneath the skip button.
    view()->insertSubview(pageViewController_->view(), 0);
    pageViewController_->didMoveToParent(this);
    skipButton_->setTitle(localized("tutorial.skip"));
}

std::shared_ptr<ui::ViewController> HKOnboard::viewControllerAtIndex(size_t index) {
    // An index past the end gives no page, which ends paging in that direction.
    if (index >= pageTitles_.size()) return nullptr;
    auto page = std::dynamic_pointer_cast<PageContentViewController>(
        sourceStoryboard()->instantiateViewController(PageContentViewController::kStoryboardIdentifier));
    if (!page) page = std::make_shared<PageContentViewController>();
    page->setImageFile(pageImages_[index]);
    page->setTitleText(pageTitles_[index]);
    page->setTextString(pageTexts_[index]);
    page->setPageIndex(index);
    return page;
}

std::shared_ptr<ui::ViewController> HKOnboard::viewControllerBefore(PageViewController&, ui::ViewController& page) {
    const size_t index = indexOf(page);
    // The first page has no page before it.
    if (index == 0) return nullptr;
    updateTitleForSkipButtonForIndex(index - 1);
    return viewControllerAtIndex(index - 1);
}

std::shared_ptr<ui::ViewController> HKOnboard::viewControllerAfter(PageViewController&, ui::ViewController& page) {
    // One past the asked page: with three pages, asking after index 2 gives 3, turns the title to
    // tutorial.start and returns no page.
    const size_t index = indexOf(page) + 1;
    updateTitleForSkipButtonForIndex(index);
    if (index == pageTitles_.size()) return nullptr;
    return viewControllerAtIndex(index);
}

void HKOnboard::updateTitleForSkipButtonForIndex(size_t index) {
    skipButton_->setTitle(localized(index == pageTitles_.size() ? "tutorial.start" : "tutorial.skip"));
}

void HKOnboard::skipTutorial() {
    // Marked before dismissing, so the tutorial is not treated as a first start again.
    FirstStart::markOver();
    dismiss(true);
}
