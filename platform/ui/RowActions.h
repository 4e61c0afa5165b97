#pragma once
// What a table row offers besides a tap: the buttons a swipe to the left reveals and the entries
// of the menu a long press opens. Each action carries its title, its look and the work it does;
// the table's delegate builds them for the row when the gesture starts.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Color.h"

namespace ui {

struct RowAction {
    enum class Style { normal, destructive };

    std::string title;
    Style style = Style::normal;
    // Menu entries: the system symbol drawn next to the title.
    std::string systemImage;
    // Swipe buttons: the button's colour (the style's own when none).
    std::optional<Color> backgroundColor;
    // Swipe buttons: whether the swipe closes as performed when the button is tapped.
    bool closesAsPerformed = false;
    std::function<void()> handler;
};

struct RowActionsConfiguration {
    std::vector<RowAction> actions;
    // Swipes: a full swipe runs the first action.
    bool performsFirstActionWithFullSwipe = true;
};

}  // namespace ui
