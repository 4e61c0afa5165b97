#pragma once
// One row of a table. A cell carries a content view for its own subviews, the standard text,
// detail and image views of the built-in styles, an accessory, and its selected and editing
// states. Tables reuse cells: a cell scrolled away or dropped by a reload goes to its table's
// pool under its reuse identifier and gets prepareForReuse() when it is handed out again.
//
// Two things its table puts on it: in editing mode, the delete control at the leading edge (a red
// disc with a bar; the content moves aside for it), and a swipe's actions, which slide in from
// the trailing edge while the whole row slides out of their way.
#include <functional>
#include <memory>
#include <string>

#include "View.h"

namespace ui {

class Button;
class ImageView;
class Label;
class SwipeActionsView;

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

    // Whether the content view moves aside for the delete control (it does unless told not to).
    void setShouldIndentWhileEditing(bool indents) { indentsWhileEditing_ = indents; }

    // Null while the control is not shown. A tap on it runs `tapped`.
    const std::shared_ptr<Button>& deleteControl() const { return deleteControl_; }
    void showDeleteControl(std::function<void()> tapped);
    void hideDeleteControl();

    // Null while no swipe is open.
    const std::shared_ptr<SwipeActionsView>& swipeActionsView() const { return swipeActions_; }
    // How far the actions show, from 0 to the actions' width.
    double swipeOffset() const { return bounds().x(); }
    void setSwipeActions(std::shared_ptr<SwipeActionsView> actions);
    void setSwipeOffset(double revealed);
    void closeSwipeActions();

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
    bool indentsWhileEditing_ = true;
    std::shared_ptr<Button> deleteControl_;
    std::shared_ptr<SwipeActionsView> swipeActions_;
};

}  // namespace ui
