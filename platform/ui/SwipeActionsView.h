#pragma once
// The buttons a swipe to the left reveals at a row's trailing edge, side by side in the order
// of the actions, each as tall as the row. A tap on a button tells the owner which action it was;
// the view itself runs no action's work.
#include <functional>
#include <memory>
#include <vector>

#include "RowActions.h"
#include "View.h"

namespace ui {

class Button;

class SwipeActionsView : public View {
public:
    using Chosen = std::function<void(size_t index)>;

    SwipeActionsView(const std::vector<RowAction>& actions, double height, Chosen chosen);

    // The width the buttons need together.
    double preferredWidth() const { return preferredWidth_; }
    const std::vector<std::shared_ptr<Button>>& buttons() const { return buttons_; }

protected:
    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<Button>> buttons_;
    std::vector<double> widths_;
    double preferredWidth_ = 0;
};

}  // namespace ui
