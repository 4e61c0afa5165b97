/*
 * Each factory fills only the fields of its kind and leaves the rest empty, so a titled item has
 * systemItem none and an imaged one may hold a null image with its name kept. Setters that change
 * the look call the change handler, so whoever installed it can redraw.
 */
#include "recordings/recorder/BarButtonItem.h"

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

std::shared_ptr<BarButtonItem> BarButtonItem::system(PXSystemItem item, Action action) {
    auto made = std::make_shared<BarButtonItem>();
    made->systemItem_ = item;
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::titled(std::string title, Action action) {
    auto made = std::make_shared<BarButtonItem>();
    made->title_ = std::move(title);
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::imaged(const std::string& imageName, Action action) {
    auto made = std::make_shared<BarButtonItem>();
    made->imageName_ = imageName;
    // A missing image leaves image_ null while imageName_ still records the name.
    made->image_ = ui::Image::named(imageName);
    made->action_ = std::move(action);
    return made;
}

// No action is set, so tap() on a custom item always returns false.
std::shared_ptr<BarButtonItem> BarButtonItem::custom(std::shared_ptr<ui::View> view) {
    auto made = std::make_shared<BarButtonItem>();
    made->customView_ = std::move(view);
    return made;
}

void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // The handler runs even when the value did not change.
    if (changed_) changed_();
}

void BarButtonItem::setTintColor(std::optional<ui::Color> tint) {
    tint_ = std::move(tint);
    if (changed_) changed_();
}

bool BarButtonItem::tap() {
    // A disabled item, or one without an action, runs nothing.
    if (!enabled_ || !action_) return false;
    sendAction();
    return true;
}

void BarButtonItem::sendAction() {
    // The action may replace this item's action (or drop the item): run a copy.
    if (auto action = action_) action();
}
