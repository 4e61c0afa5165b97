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

    std::shared_ptr<ui::ImageView> iconImage;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> subtitleLabel;

protected:
    void layoutSubviews() override;
};
