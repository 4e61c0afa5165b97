#pragma once
// The top of the monitor's settings screens: a dark root view of the screen's size holding the
// back arrow at the top left and, beside it, the centred title.
#include <functional>
#include <memory>

namespace ui {
class Button;
class Label;
class View;
}  // namespace ui

struct SettingsScreenTop {
    // The margin the settings screens keep on both sides.
    static constexpr double kSideMargin = 20;

    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::Button> backArrow;
    std::shared_ptr<ui::Label> titleLabel;

    // `back` runs on a tap of the arrow.
    static SettingsScreenTop build(std::function<void()> back);
};
