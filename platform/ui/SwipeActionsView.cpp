/*
 * Builds one button per row action, sizes each to its title within a minimum width, and sets its
 * own frame to their total width and the row's height. layoutSubviews() then scales every button's
 * width by the same factor, so a narrower strip keeps their proportions.
 */
#include "SwipeActionsView.h"

#include <algorithm>

#include "Button.h"
#include "Label.h"

namespace ui {
namespace {

constexpr double kSwipeButtonMinWidth = 74;
constexpr double kSwipeButtonPadding = 15;

Color swipeButtonColour(const RowAction& action) {
    if (action.backgroundColor) return *action.backgroundColor;
    // Without an explicit colour, destructive actions get one fixed colour and every other style
    // another.
    return action.style == RowAction::Style::destructive ? Color::rgb255(255, 59, 48) : Color::rgb255(142, 142, 147);
}

}  // namespace

SwipeActionsView::SwipeActionsView(const std::vector<RowAction>& actions, double height, Chosen chosen) {
    setClipsToBounds(true);
    for (size_t index = 0; index < actions.size(); ++index) {
        auto button = std::make_shared<Button>();
        button->setTitle(actions[index].title);
        button->setTitleColor(Color::white());
        button->titleLabel()->setFont(Font::system(15, FontWeight::semibold));
        button->setBackgroundColor(swipeButtonColour(actions[index]));
        // Capturing the index by value lets each button report its own position; an empty callback
        // is skipped.
        button->addAction(ControlEvent::touchUpInside, [chosen, index] {
            if (chosen) chosen(index);
        });
        // The fitted title width plus 15 on each side, but never under 74: a title fitting in 30
        // gives 60, raised to 74.
        const double width =
            std::max(kSwipeButtonMinWidth, button->sizeThatFits({0, height}).width + 2 * kSwipeButtonPadding);
        widths_.push_back(width);
        preferredWidth_ += width;
        buttons_.push_back(button);
        addSubview(button);
    }
    setFrame({0, 0, preferredWidth_, height});
}

// The buttons share a narrower strip (while the swipe is partly open) in proportion to their widths.
void SwipeActionsView::layoutSubviews() {
    // With buttons of 74 and 148 (total 222) in a strip 111 wide the scale is 0.5, giving 37 and
    // 74; no buttons gives scale 0.
    const double scale = preferredWidth_ > 0 ? bounds().width() / preferredWidth_ : 0;
    double x = 0;
    for (size_t index = 0; index < buttons_.size(); ++index) {
        const double width = widths_[index] * scale;
        buttons_[index]->setFrame({x, 0, width, bounds().height()});
        x += width;
    }
}

}  // namespace ui
