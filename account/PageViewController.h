#pragma once
// A pager of screens: it shows one page at a time with page dots beneath, and a swipe (or a tap
// on the dots, to the right of the lit one or to its left) moves to the page its data source gives
// before or after the one shown. Whenever a page comes into view
// the pager asks its data source for both neighbours (first the one before, then the one after),
// as the phone's pager does to have them ready. The data source is held weakly. Main thread.
#include <memory>

#include "platform/ui/ViewController.h"

namespace ui {
class PageControl;
}
class PageViewController;

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    virtual std::shared_ptr<ui::ViewController> viewControllerBefore(PageViewController& pager,
                                                                     ui::ViewController& page) = 0;
    virtual std::shared_ptr<ui::ViewController> viewControllerAfter(PageViewController& pager,
                                                                    ui::ViewController& page) = 0;
    // The dots: their number and the one lit first; no dots when the count is 0.
    virtual int presentationCount(PageViewController& pager) { return 0; }
    virtual int presentationIndex(PageViewController& pager) { return 0; }
};

class PageViewController : public ui::ViewController {
public:
    static constexpr double kDotsHeight = 30;

    void setDataSource(std::weak_ptr<PageViewControllerDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    void loadView() override;
    void viewDidLayoutSubviews() override;

    // Shows the page and asks for its neighbours.
    void setViewController(const std::shared_ptr<ui::ViewController>& page);
    const std::shared_ptr<ui::ViewController>& currentPage() const { return current_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return dots_; }

    // The person's swipes: false when there is no page that way.
    bool swipeForward();
    bool swipeBack();

private:
    void show(const std::shared_ptr<ui::ViewController>& page, int dotStep);
    void askForNeighbours();
    // The dots stepped under a finger: the page follows them.
    void followDots();

    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::shared_ptr<ui::ViewController> current_;
    std::shared_ptr<ui::ViewController> before_;
    std::shared_ptr<ui::ViewController> after_;
    std::shared_ptr<ui::PageControl> dots_;
    // The dot of the page shown.
    int shownDot_ = 0;
};
