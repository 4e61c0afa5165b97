/*
 * Builds bar items of four kinds through factory functions: a system item, a title, a named image
 * or a custom view. Each kind except the custom view gets an action. Setting the enabled state or
 * the tint calls the changed_ listener when one is set, so whatever shows the item can redraw it.
 */
#include "recordings/recorder/PXBarButtonItem.h"

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

std::shared_ptr<PXBarButtonItem> PXBarButtonItem::system(PXSystemItem item, Action action) {
    auto made = std::make_shared<PXBarButtonItem>();
    made->systemItem_ = item;
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<PXBarButtonItem> PXBarButtonItem::titled(std::string title, Action action) {
    auto made = std::make_shared<PXBarButtonItem>();
    made->title_ = std::move(title);
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<PXBarButtonItem> PXBarButtonItem::imaged(const std::string& imageName, Action action) {
    auto made = std::make_shared<PXBarButtonItem>();
    made->imageName_ = imageName;
    // The name is kept next to the image loaded from it.
    made->image_ = ui::Image::named(imageName);
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<PXBarButtonItem> PXBarButtonItem::custom(std::shared_ptr<ui::View> view) {
    auto made = std::make_shared<PXBarButtonItem>();
    made->customView_ = std::move(view);
    return made;
}

void PXBarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (changed_) changed_();
}

void PXBarButtonItem::setTintColor(std::optional<ui::Color> tint) {
    tint_ = std::move(tint);
    if (changed_) changed_();
}

// Returns whether the action ran. It returns false for a disabled item and for an item that has no
// action.
bool PXBarButtonItem::tap() {
    if (!enabled_ || !action_) return false;
    sendAction();
    return true;
}

void PXBarButtonItem::sendAction() {
    // The action may replace this item's action (or drop the item): run a copy.
    if (auto action = action_) action();
}
