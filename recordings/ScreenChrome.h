#pragma once
// The views the recordings list and the event history share: a dark screen with a back button and
// a title at the top, a hint line under it, the table filling the rest, and an empty state (a
// text in the middle) over the table.
#include <memory>

namespace ui {
class Button;
class Label;
class TableView;
class View;
}  // namespace ui

struct ScreenChrome {
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::Button> backButton;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> promptLabel;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<ui::View> placeholderView;
    std::shared_ptr<ui::Label> placeholderLabel;

    static ScreenChrome build();
};
