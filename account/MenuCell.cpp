/*
 * Builds a menu row's three views in code and places them on every layout: an icon square at the
 * left margin, the title after it, and a right-aligned grey subtitle that takes width only while
 * it has text.
 */
#include "account/MenuCell.h"

#include "core/Palette.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kIconSide = 28;
constexpr double kCellMargin = 16;
constexpr double kSubtitleWidth = 140;

}  // namespace

MenuCell::MenuCell() : ui::TableViewCell(ui::CellStyle::standard, kReuseIdentifier) {
    // The rows lie on the menu's dark surface, where their white titles and icons read.
    setBackgroundColor(ui::Color::clear());
    iconImage_ = std::make_shared<ui::ImageView>();
    iconImage_->setContentMode(ui::ContentMode::scaleAspectFit);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setTextColor(ui::Color::white());
    subtitleLabel_ = std::make_shared<ui::Label>();
    subtitleLabel_->setTextColor(Palette::secondaryGrey());
    subtitleLabel_->setTextAlignment(ui::TextAlignment::right);
    contentView()->addSubview(iconImage_);
    contentView()->addSubview(titleLabel_);
    contentView()->addSubview(subtitleLabel_);
}

void MenuCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect bounds = contentView()->bounds();
    const double height = bounds.height();
    // The icon is centred vertically: in a 44-point row it sits at y = (44 − 28) / 2 = 8.
    iconImage_->setFrame({kCellMargin, (height - kIconSide) / 2, kIconSide, kIconSide});
    // The title starts past margin, icon and margin again: 16 + 28 + 16 = 60.
    const double titleLeft = 2 * kCellMargin + kIconSide;
    // A row without a subtitle gives its title the whole width.
    const double subtitleWidth = subtitleLabel_->text().empty() ? 0 : kSubtitleWidth;
    subtitleLabel_->setFrame({bounds.width() - kCellMargin - subtitleWidth, 0, subtitleWidth, height});
    // In a 390-wide row with a subtitle, the subtitle starts at 390 − 16 − 140 = 234 and the title
    // runs from 60 to 234 (width 174); with none, the title is 314 wide.
    titleLabel_->setFrame({titleLeft, 0, bounds.width() - titleLeft - subtitleWidth - kCellMargin, height});
}
