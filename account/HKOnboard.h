#pragma once
// The onboarding pager: twelve illustrated pages the person swipes through, with a button under
// them that reads "skip" and, once the last page is shown, "start"; either closes the pager and
// ends the first start. It is the data source of its pager.
#include <memory>
#include <string>
#include <vector>

#include "account/PageViewController.h"

namespace ui {
class Button;
}

class HKOnboard : public ui::ViewController, public PageViewControllerDataSource {
public:
    static constexpr const char* kStoryboardIdentifier = "Onboarding";
    static constexpr const char* kPagerIdentifier = "PageViewController";
    static constexpr size_t kPageCount = 12;
    static constexpr double kButtonRoom = 100;

    void loadView() override;
    void viewDidLoad() override;

    std::shared_ptr<ui::ViewController> viewControllerAtIndex(size_t index);
    std::shared_ptr<ui::ViewController> viewControllerBefore(PageViewController& pager, ui::ViewController& page) override;
    std::shared_ptr<ui::ViewController> viewControllerAfter(PageViewController& pager, ui::ViewController& page) override;
    int presentationCount(PageViewController& pager) override { return static_cast<int>(pageTitles_.size()); }
    int presentationIndex(PageViewController& pager) override { return 0; }
    void updateTitleForSkipButtonForIndex(size_t index);
    void skipTutorial();

    const std::shared_ptr<ui::Button>& skipButton() const { return skipButton_; }
    const std::shared_ptr<PageViewController>& pageViewController() const { return pageViewController_; }
    // The pages' titles, picture names and texts, in page order.
    const std::vector<std::string>& pageTitles() const { return pageTitles_; }
    const std::vector<std::string>& pageImages() const { return pageImages_; }
    const std::vector<std::string>& pageTexts() const { return pageTexts_; }

private:
    std::shared_ptr<ui::Storyboard> sourceStoryboard() const;

    std::shared_ptr<ui::Button> skipButton_;
    std::shared_ptr<PageViewController> pageViewController_;
    std::vector<std::string> pageTitles_;
    std::vector<std::string> pageImages_;
    std::vector<std::string> pageTexts_;
};
