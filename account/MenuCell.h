#pragma once
// One row of the menu: an icon, a title and a subtitle.
#include <memory>

#include "platform/ui/TableViewCell.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class MenuCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "MenuCell";

    MenuCell();

    const std::shared_ptr<ui::ImageView>& iconImage() const { return iconImage_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> iconImage_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> subtitleLabel_;
};
