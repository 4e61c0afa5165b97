#pragma once
// The bars of a screen in its own navigation stack, drawn over its content: along the top the
// navigation bar (left item, title or title view, right item), along the bottom the toolbar (its
// items in a row, flexible spaces sharing the spare width). Each item is a button that runs the
// item when a person taps it; a disabled item is dimmed and takes no taps. The view shows what
// its Bars hold whenever they or their items report a change. Elsewhere it lets touches through
// to the content below.
#include <memory>
#include <vector>

#include "platform/ui/View.h"
#include "recordings/recorder/BarButtonItem.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

class BarsView : public ui::View {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kItemMinimumWidth = 44;

    // Fills `frame` (the screen's content) and follows `bars` until they go away.
    static std::shared_ptr<BarsView> create(const ui::Rect& frame, const std::shared_ptr<Bars>& bars);
    BarsView(const ui::Rect& frame, const std::shared_ptr<Bars>& bars);

    // Shows the bars again as they are now.
    void reload();

    const std::shared_ptr<ui::View>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<ui::View>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    // The button that shows `item`, or null when the bars do not show it.
    std::shared_ptr<ui::Button> buttonFor(const std::shared_ptr<BarButtonItem>& item) const;

    std::shared_ptr<ui::View> hitTest(ui::Point point) override;

protected:
    void layoutSubviews() override;

private:
    struct Shown {
        std::shared_ptr<BarButtonItem> item;
        std::shared_ptr<ui::View> view;
    };

    void follow(const std::shared_ptr<BarButtonItem>& item);
    std::shared_ptr<ui::View> viewFor(const std::shared_ptr<BarButtonItem>& item);
    static void place(ui::View& bar, const std::vector<std::shared_ptr<ui::View>>& views);
    void applyLook(const Bars& bars);
    void layoutNavigationBar();
    void layoutToolbar();

    std::weak_ptr<Bars> bars_;
    std::shared_ptr<ui::View> navigationBar_;
    std::shared_ptr<ui::View> toolbar_;
    std::shared_ptr<ui::Label> titleLabel_;
    Shown left_;
    Shown right_;
    std::shared_ptr<ui::View> titleView_;
    std::vector<Shown> toolbarItems_;
    // The buttons made so far, by item, so an item keeps its button while it comes and goes.
    std::vector<Shown> made_;
};
