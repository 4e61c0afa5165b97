#pragma once
// One page of the onboarding pager: a picture, a title and a text. A text taller than its label
// becomes a scrollable text view of the same place and look, made once.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace ui {
class ImageView;
class Label;
class TextView;
}  // namespace ui

class PageContentViewController : public ui::ViewController {
public:
    static constexpr const char* kStoryboardIdentifier = "PageContentViewController";

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // ---- set by the pager before the page loads ----
    size_t pageIndex = 0;
    std::string titleText;
    std::string imageFile;
    std::string textString;

    // ---- outlets ----
    std::shared_ptr<ui::ImageView> backgroundImageView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> textLabel;
    std::shared_ptr<ui::TextView> scrollableTextView;

private:
    void makeTextScrollableWhenTooTall();
};
