#pragma once
// One row of the camera list: the camera's cover picture with its placeholder and shading, the
// connect code, the editable name and, in the ad row, a banner. The list fills and decorates the
// cell; the cell itself only lays out its outlets. Views that the list adds at run time carry the
// tags below so that the next drawing of a reused cell finds and removes them.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class AdBannerView;

// A text field with optional views at its left and right ends, each shown or not by its mode:
// the name field of a row shows an indent and a pencil while the list is being edited.
class MainCellNameField : public ui::TextField {
public:
    enum class ViewMode { never, always };

    using ui::TextField::TextField;

    const std::shared_ptr<ui::View>& leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<ui::View> view);
    const std::shared_ptr<ui::View>& rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<ui::View> view);
    void setLeftViewMode(ViewMode mode);
    ViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(ViewMode mode);

protected:
    void layoutSubviews() override;

private:
    void replaceSideView(std::shared_ptr<ui::View>& slot, std::shared_ptr<ui::View> view);
    void showSideViews();

    std::shared_ptr<ui::View> leftView_;
    std::shared_ptr<ui::View> rightView_;
    ViewMode leftViewMode_ = ViewMode::never;
    ViewMode rightViewMode_ = ViewMode::never;
};

class MainCell : public ui::TableViewCell {
public:
    static constexpr const char* kCameraReuseIdentifier = "MainCell";
    static constexpr const char* kAdReuseIdentifier = "MainCellAd";
    static constexpr double kHeight = 220;
    static constexpr int kBatteryLineTag = 432;
    static constexpr int kStatusTag = 444;

    explicit MainCell(const std::string& reuseIdentifier);

    // The camera row's outlets (null in the ad row), then the ad row's banner (null in a camera row).
    const std::shared_ptr<ui::ImageView>& translationCover() const { return translationCover_; }
    const std::shared_ptr<ui::ImageView>& placeholderImage() const { return placeholderImage_; }
    const std::shared_ptr<ui::View>& gradView1() const { return gradView1_; }
    const std::shared_ptr<ui::View>& gradView2() const { return gradView2_; }
    const std::shared_ptr<ui::Label>& codeLabel() const { return codeLabel_; }
    const std::shared_ptr<MainCellNameField>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& chargeLabel() const { return chargeLabel_; }
    const std::shared_ptr<AdBannerView>& bannerView() const { return bannerView_; }

    // Removes the views this cell's earlier drawing added under the tag.
    void removeSubviewsWithTag(int tag);
    // The picture mark in the middle of the placeholder; its card stays either way.
    void showPlaceholderMark(bool shown);

private:
    void buildCameraRow();
    void buildAdRow();

    std::shared_ptr<ui::ImageView> translationCover_;
    std::shared_ptr<ui::ImageView> placeholderImage_;
    std::shared_ptr<ui::View> gradView1_;
    std::shared_ptr<ui::View> gradView2_;
    std::shared_ptr<ui::Label> codeLabel_;
    std::shared_ptr<MainCellNameField> titleLabel_;
    std::shared_ptr<ui::Label> chargeLabel_;
    std::shared_ptr<AdBannerView> bannerView_;
};
