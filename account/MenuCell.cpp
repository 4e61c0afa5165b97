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
    // The rows lie on the menu's dark surface, where their white titles and icons read.
    setBackgroundColor(ui::Color::clear());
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
    // A row without a subtitle gives its title the whole width.
    const double subtitleWidth = subtitleLabel->text().empty() ? 0 : kSubtitleWidth;
    subtitleLabel->setFrame({bounds.width() - kCellMargin - subtitleWidth, 0, subtitleWidth, height});
    titleLabel->setFrame({titleLeft, 0, bounds.width() - titleLeft - subtitleWidth - kCellMargin, height});
}
