#pragma once
// One row of a table. A cell carries a content view for its own subviews, the standard text,
// detail and image views of the built-in styles, an accessory, and its selected and editing
// states. Tables reuse cells: a cell scrolled away or dropped by a reload goes to its table's
// pool under its reuse identifier and gets prepareForReuse() when it is handed out again.
#include <memory>
#include <string>

#include "View.h"

namespace ui {

class ImageView;
class Label;

enum class CellStyle { standard, subtitle, value1 };
enum class CellAccessory { none, disclosureIndicator, checkmark };
enum class CellSelectionStyle { none, standard };

class TableViewCell : public View {
public:
    explicit TableViewCell(CellStyle style = CellStyle::standard, std::string reuseIdentifier = "");

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    CellStyle style() const { return style_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    CellAccessory accessoryType() const { return accessory_; }
    void setAccessoryType(CellAccessory accessory);
    void setSelectionStyle(CellSelectionStyle style) { selectionStyle_ = style; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false) { selected_ = selected; }
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false) { editing_ = editing; }

    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}

    void draw(Canvas& canvas) const override;

protected:
    void layoutSubviews() override;

private:
    CellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    CellAccessory accessory_ = CellAccessory::none;
    CellSelectionStyle selectionStyle_ = CellSelectionStyle::standard;
    bool selected_ = false;
    bool editing_ = false;
};

}  // namespace ui
