#pragma once
// The onboarding pager: twelve illustrated pages the person swipes through, with a button under
// them that reads "skip" and, once the last page is shown, "start"; either closes the pager and
// ends the first start. It is the data source of its pager.
#include <memory>
#include <string>
#include <vector>

#include "account/QZPageViewController.h"

namespace ui {
class Button;
}

class HKOnboard : public ui::ViewController, public QZPageViewControllerDataSource {
public:
    static constexpr const char* kStoryboardIdentifier = "Onboarding";
    static constexpr const char* kPagerIdentifier = "PageViewController";
    static constexpr size_t kPageCount = 12;
    static constexpr double kButtonRoom = 100;

    void loadView() override;
    void viewDidLoad() override;

    std::shared_ptr<ui::ViewController> viewControllerAtIndex(size_t index);
    std::shared_ptr<ui::ViewController> viewControllerBefore(QZPageViewController& pager, ui::ViewController& page) override;
    std::shared_ptr<ui::ViewController> viewControllerAfter(QZPageViewController& pager, ui::ViewController& page) override;
    int presentationCount(QZPageViewController& pager) override { return static_cast<int>(pageTitles.size()); }
    int presentationIndex(QZPageViewController& pager) override { return 0; }
    void updateTitleForSkipButtonForIndex(size_t index);
    void skipTutorial();

    std::shared_ptr<ui::Button> skipButton;
    std::shared_ptr<QZPageViewController> pageViewController;
    std::vector<std::string> pageTitles;
    std::vector<std::string> pageImages;
    std::vector<std::string> pageTexts;

private:
    std::shared_ptr<ui::Storyboard> sourceStoryboard() const;
};
