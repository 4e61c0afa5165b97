#pragma once
// The bar items and bars of the screens built in code that live in their own navigation stack
// (the recorder and its crop screen): an item is a system item, a text, an image or a custom view,
// with an action, an enabled flag and a tint; the bars are a navigation bar (left and right item,
// title or title view) and a toolbar (a row of items), each of which can be hidden, plus the bar
// style and tint they are drawn with. BarsView draws them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AudioRecorderScreen.h"
#include "platform/ui/Color.h"

namespace ui {
class Image;
class View;
}  // namespace ui

enum class PXSystemItem { none, cancel, done, play, pause, stop, trash, flexibleSpace };

class BarButtonItem {
public:
    using Action = std::function<void()>;

    static std::shared_ptr<BarButtonItem> system(PXSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> titled(std::string title, Action action);
    // The image of that name among the recorder's pictures; the name is kept when none is found.
    static std::shared_ptr<BarButtonItem> imaged(const std::string& imageName, Action action);
    static std::shared_ptr<BarButtonItem> custom(std::shared_ptr<ui::View> view);
    static std::shared_ptr<BarButtonItem> flexibleSpace() { return system(PXSystemItem::flexibleSpace); }

    PXSystemItem systemItem() const { return systemItem_; }
    const std::string& title() const { return title_; }
    const std::string& imageName() const { return imageName_; }
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    const std::shared_ptr<ui::View>& customView() const { return customView_; }

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // None: the bar's tint.
    const std::optional<ui::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<ui::Color> tint);
    // Runs after the enabled state or the tint changed: the bar that shows the item redraws it.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    // Runs the action when the item is enabled; false when nothing ran.
    bool tap();
    // Runs the action whatever the enabled state, as code that invokes the item's action does.
    void sendAction();

private:
    PXSystemItem systemItem_ = PXSystemItem::none;
    std::string title_;
    std::string imageName_;
    std::shared_ptr<ui::Image> image_;
    std::shared_ptr<ui::View> customView_;
    bool enabled_ = true;
    std::optional<ui::Color> tint_;
    Action action_;
    std::function<void()> changed_;
};

using PXBarItems = std::vector<std::shared_ptr<BarButtonItem>>;

// The tints of the default bars' buttons, and of the record button on them.
inline const ui::Color kDefaultBlue = ui::Color::rgb(0, 0.5, 1);
inline const ui::Color kDefaultRed = ui::Color::rgb(1, 64 / 255.0, 64 / 255.0);

struct Bars {
    std::shared_ptr<BarButtonItem> leftItem;
    std::shared_ptr<BarButtonItem> rightItem;
    std::string title;
    std::shared_ptr<ui::View> titleView;
    PXBarItems toolbarItems;
    bool navigationBarHidden = false;
    bool toolbarHidden = true;
    bool translucent = false;
    // Empty background and shadow images: the bars show what lies behind them.
    bool transparentBackground = false;
    PXBarStyle barStyle = PXBarStyle::defaultStyle;
    std::optional<ui::Color> barTint;

    // Set by the view that draws the bars. Whoever changes the fields above calls changed().
    std::function<void()> onChange;
    void changed() const {
        if (onChange) onChange();
    }
};
