#include "recordings/EventLogCell.h"

#include "core/QZFonts.h"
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
      codeLabel(rowLabel(qz_semibold_font(13), ui::Color::rgb(0.32, 0.36, 0.45))),
      typeLabel(rowLabel(qz_bold_font(15), ui::Color::white())),
      dateLabel(rowLabel(qz_semibold_font(13), ui::Color::rgb(0.32, 0.36, 0.45))) {
    setBackgroundColor(ui::Color::clear());
    codeLabel->setTextAlignment(ui::TextAlignment::right);
    for (const auto& label : {typeLabel, dateLabel, codeLabel}) contentView()->addSubview(label);
}

void EventLogCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const double width = contentView()->bounds().size.width;
    typeLabel->setFrame({20, 12, width - 40, 22});
    dateLabel->setFrame({20, 38, (width - 40) / 2, 18});
    codeLabel->setFrame({20 + (width - 40) / 2, 38, (width - 40) / 2, 18});
}
