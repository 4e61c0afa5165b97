/*
 * Builds the three labels of an event or recording row and lays them out: the type or file name
 * across the top, with the time and the right-aligned code sharing the line below at half the
 * width each.
 */
#include "recordings/EventLogCell.h"

#include "core/Fonts.h"
#include "core/Palette.h"
#include "platform/ui/Label.h"

namespace {

std::shared_ptr<ui::Label> rowLabel(const ui::Font& font, const ui::Color& color) {
    auto label = std::make_shared<ui::Label>();
    label->setFont(font);
    label->setTextColor(color);
    return label;
}

}  // namespace

EventLogCell::EventLogCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::CellStyle::standard, std::move(reuseIdentifier)),
      codeLabel_(rowLabel(qz_semibold_font(13), Palette::secondaryGrey())),
      typeLabel_(rowLabel(qz_bold_font(15), ui::Color::white())),
      dateLabel_(rowLabel(qz_semibold_font(13), Palette::secondaryGrey())) {
    setBackgroundColor(ui::Color::clear());
    codeLabel_->setTextAlignment(ui::TextAlignment::right);
    for (const auto& label : {typeLabel_, dateLabel_, codeLabel_}) contentView()->addSubview(label);
}

void EventLogCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const double width = contentView()->bounds().size.width;
    typeLabel_->setFrame({20, 12, width - 40, 22});
    dateLabel_->setFrame({20, 38, (width - 40) / 2, 18});
    // The code label starts where the date label's half ends. With a 375-point content width, both
    // labels are 167.5 wide and the code label sits at x 187.5.
    codeLabel_->setFrame({20 + (width - 40) / 2, 38, (width - 40) / 2, 18});
}
