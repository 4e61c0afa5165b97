#include "TableViewCell.h"

#include "Canvas.h"
#include "Image.h"
#include "ImageView.h"
#include "Label.h"

namespace ui {
namespace {

constexpr double kMargin = 16;
constexpr double kAccessoryWidth = 34;

}  // namespace

TableViewCell::TableViewCell(CellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()),
      textLabel_(std::make_shared<Label>()), detailTextLabel_(std::make_shared<Label>()),
      imageView_(std::make_shared<ImageView>()) {
    setBackgroundColor(Color::white());
    detailTextLabel_->setFont(Font::system(style == CellStyle::subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(Color::gray());
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    contentView_->addSubview(detailTextLabel_);
    addSubview(contentView_);
}

void TableViewCell::setAccessoryType(CellAccessory accessory) {
    accessory_ = accessory;
    setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
    Rect box = bounds();
    double accessoryWidth = accessory_ == CellAccessory::none ? 0 : kAccessoryWidth;
    contentView_->setFrame({0, 0, box.width() - accessoryWidth, box.height()});
    Rect content = contentView_->bounds();
    double x = kMargin;
    if (auto image = imageView_->image()) {
        Size size = image->size();
        imageView_->setFrame({x, (content.height() - size.height) / 2, size.width, size.height});
        x += size.width + kMargin;
    }
    double width = std::max(0.0, content.width() - x - kMargin);
    Size text = textLabel_->sizeThatFits({width, content.height()});
    Size detail = detailTextLabel_->sizeThatFits({width, content.height()});
    switch (style_) {
    case CellStyle::subtitle: {
        double top = (content.height() - text.height - detail.height) / 2;
        textLabel_->setFrame({x, top, width, text.height});
        detailTextLabel_->setFrame({x, top + text.height, width, detail.height});
        break;
    }
    case CellStyle::value1:
        textLabel_->setFrame({x, 0, width, content.height()});
        detailTextLabel_->setFrame({content.width() - kMargin - detail.width, 0, detail.width, content.height()});
        break;
    case CellStyle::standard:
        textLabel_->setFrame({x, 0, width, content.height()});
        detailTextLabel_->setFrame({});
        break;
    }
}

void TableViewCell::draw(Canvas& canvas) const {
    Rect box = bounds();
    if (selected_ && selectionStyle_ != CellSelectionStyle::none) canvas.fillRect(box, Color::white(0.85));
    double x = box.maxX() - kAccessoryWidth / 2;
    double y = box.midY();
    switch (accessory_) {
    case CellAccessory::disclosureIndicator:
        canvas.stroke(Path().moveTo({x - 3, y - 6}).lineTo({x + 3, y}).lineTo({x - 3, y + 6}), Color::lightGray(), 2,
                      LineCap::round, LineJoin::round);
        break;
    case CellAccessory::checkmark:
        canvas.stroke(Path().moveTo({x - 6, y}).lineTo({x - 2, y + 5}).lineTo({x + 6, y - 6}), tintColor(), 2,
                      LineCap::round, LineJoin::round);
        break;
    case CellAccessory::none: break;
    }
}

}  // namespace ui
