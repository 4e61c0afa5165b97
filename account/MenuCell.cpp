#include "account/MenuCell.h"

#include "core/QZPalette.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kIconSide = 28;
constexpr double kCellMargin = 16;
constexpr double kSubtitleWidth = 140;

}  // namespace

MenuCell::MenuCell() : ui::TableViewCell(ui::CellStyle::standard, kReuseIdentifier) {
    iconImage = std::make_shared<ui::ImageView>();
    iconImage->setContentMode(ui::ContentMode::scaleAspectFit);
    titleLabel = std::make_shared<ui::Label>();
    titleLabel->setTextColor(ui::Color::white());
    subtitleLabel = std::make_shared<ui::Label>();
    subtitleLabel->setTextColor(QZPalette::secondaryGrey());
    subtitleLabel->setTextAlignment(ui::TextAlignment::right);
    contentView()->addSubview(iconImage);
    contentView()->addSubview(titleLabel);
    contentView()->addSubview(subtitleLabel);
}

void MenuCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView()->bounds();
    const double height = bounds.height();
    iconImage->setFrame({kCellMargin, (height - kIconSide) / 2, kIconSide, kIconSide});
    const double titleLeft = 2 * kCellMargin + kIconSide;
    subtitleLabel->setFrame({bounds.width() - kCellMargin - kSubtitleWidth, 0, kSubtitleWidth, height});
    titleLabel->setFrame({titleLeft, 0, bounds.width() - titleLeft - kSubtitleWidth - kCellMargin, height});
}
