#pragma once
// The menu a long press on a row opens: a dimmed backdrop over the whole window and, beside the
// row it was opened for, a card with one entry per action (its symbol and title; destructive
// entries in red). A tap on an entry closes the menu and then runs the entry's work; a tap on the
// backdrop only closes it.
#include <memory>
#include <vector>

#include "RowActions.h"
#include "View.h"

namespace ui {

class Button;

class ContextMenu : public View {
public:
    static constexpr double kEntryHeight = 44;
    static constexpr double kCardWidth = 250;

    // Opens the menu over `root` (the window), next to `anchor` (in root's coordinates).
    static std::shared_ptr<ContextMenu> show(View& root, const Rect& anchor, std::vector<RowAction> entries);

    void dismiss();
    bool isShown() const { return superview() != nullptr; }
    const std::vector<std::shared_ptr<Button>>& entryButtons() const { return entryButtons_; }
    const std::shared_ptr<View>& card() const { return card_; }

    void touchesBegan(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    ContextMenu(const Rect& frame, std::vector<RowAction> entries);
    void build(const Rect& anchor);
    void choose(size_t index);

    std::vector<RowAction> entries_;
    std::shared_ptr<View> card_;
    std::vector<std::shared_ptr<Button>> entryButtons_;
    bool backdropTouched_ = false;
};

}  // namespace ui
