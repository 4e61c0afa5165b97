#pragma once
// One page of the onboarding pager: a picture, a title and a text. A text taller than its label
// becomes a scrollable text view of the same place and look, made once.
#include <memory>
#include <string>
#include <utility>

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
    size_t pageIndex() const { return pageIndex_; }
    void setPageIndex(size_t index) { pageIndex_ = index; }
    const std::string& titleText() const { return titleText_; }
    void setTitleText(std::string text) { titleText_ = std::move(text); }
    const std::string& imageFile() const { return imageFile_; }
    void setImageFile(std::string name) { imageFile_ = std::move(name); }
    const std::string& textString() const { return textString_; }
    void setTextString(std::string text) { textString_ = std::move(text); }

    // ---- outlets ----
    const std::shared_ptr<ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& textLabel() const { return textLabel_; }
    // Null until the text has outgrown its label.
    const std::shared_ptr<ui::TextView>& scrollableTextView() const { return scrollableTextView_; }

private:
    void makeTextScrollableWhenTooTall();

    size_t pageIndex_ = 0;
    std::string titleText_;
    std::string imageFile_;
    std::string textString_;
    std::shared_ptr<ui::ImageView> backgroundImageView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::TextView> scrollableTextView_;
};
