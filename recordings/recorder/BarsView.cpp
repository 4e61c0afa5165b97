/*
 * Draws a shared Bars value as a top navigation bar and a bottom toolbar over the content.
 * create() points Bars::onChange at reload. Every reload reads the Bars again, finds or makes one
 * view per item, puts the views on the bars only when that set changed, then applies the look and
 * lays out. Buttons made for items are cached in made_ by item, so the same item always gets the
 * same button back. Each shown button's item gets reload as its change handler, so a change in its
 * enabled state or tint also redraws.
 */
#include "recordings/recorder/BarsView.h"

#include <algorithm>

#include "core/QZLocalizationSystem.h"
#include "platform/ui/Button.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "recordings/recorder/RecorderLayout.h"

namespace {

constexpr double kItemPadding = 8;
constexpr double kDisabledAlpha = 0.4;
constexpr double kTitleFontSize = 17;

// Slightly see-through, so content behind the bars shows faintly.
const ui::Color kDarkBar = ui::Color::rgb(0.08, 0.08, 0.1, 0.92);
const ui::Color kLightBar = ui::Color::rgb(0.97, 0.97, 0.97, 0.92);
constexpr double kSmallestTitleScale = 0.7;
// A disabled title is dimmed, yet still readable over the bars or the blur behind see-through bars.
const ui::Color kDisabledTitleOnDark = ui::Color::white(0.75);
const ui::Color kDisabledTitleOnLight = ui::Color::white(0.4);

// The picture of a system item drawn as a symbol.
std::string systemImageName(PXSystemItem item) {
    // pause shares stop's picture. cancel, done, none and flexibleSpace have no picture here;
    // cancel and done get titles in viewFor instead.
    switch (item) {
    case PXSystemItem::play: return "play.fill";
    case PXSystemItem::pause:
    case PXSystemItem::stop: return "stop.fill";
    case PXSystemItem::trash: return "trash";
    default: return "";
    }
}

}  // namespace

BarsView::BarsView(const ui::Rect& frame, const std::shared_ptr<Bars>& bars)
    : ui::View(frame), bars_(bars), navigationBar_(std::make_shared<ui::View>()),
      toolbar_(std::make_shared<ui::View>()), titleLabel_(std::make_shared<ui::Label>()) {
    // Follows its superview's size, so the bars track the screen.
    setAutoresizingMask(ui::Autoresizing::flexibleWidth | ui::Autoresizing::flexibleHeight);
    setBackgroundColor(ui::Color::clear());
    titleLabel_->setFont(ui::Font::boldSystem(kTitleFontSize));
    titleLabel_->setTextAlignment(ui::TextAlignment::center);
    // Between the bar's items a long title ("Grabadora de audio") shrinks rather than losing its end.
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(kSmallestTitleScale);
    navigationBar_->addSubview(titleLabel_);
    addSubview(navigationBar_);
    addSubview(toolbar_);
}

std::shared_ptr<BarsView> BarsView::create(const ui::Rect& frame, const std::shared_ptr<Bars>& bars) {
    auto made = std::make_shared<BarsView>(frame, bars);
    // Installed before the first reload, so every later change to the Bars reaches reload.
    bars->onChange = made->weakly(&BarsView::reload);
    made->reload();
    return made;
}

// Nothing: a person's touch outside the bars reaches the content below.
std::shared_ptr<ui::View> BarsView::hitTest(ui::Point point) {
    // Touches on a bar's background are still taken, because the hit view is then the bar, not
    // this view.
    auto hit = ui::View::hitTest(point);
    return hit.get() == this ? nullptr : hit;
}

std::shared_ptr<ui::Button> BarsView::buttonFor(const std::shared_ptr<BarButtonItem>& item) const {
    // Only items now on the bars count, so an item that has been taken off gets null even though
    // its button is still cached.
    const bool shown = item == left_.item || item == right_.item ||
                       std::any_of(toolbarItems_.begin(), toolbarItems_.end(),
                                   [&](const Shown& entry) { return entry.item == item; });
    if (!item || !shown) return nullptr;
    for (const auto& entry : made_) {
        // Only made buttons are in made_; an item with a custom view never is, so it gets null.
        if (entry.item == item) return std::dynamic_pointer_cast<ui::Button>(entry.view);
    }
    return nullptr;
}

void BarsView::follow(const std::shared_ptr<BarButtonItem>& item) {
    item->setChangeHandler(weakly(&BarsView::reload));
}

std::shared_ptr<ui::View> BarsView::viewFor(const std::shared_ptr<BarButtonItem>& item) {
    // A flexible space has no view, and layoutToolbar reads that null view as a share of the spare
    // width.
    if (!item || item->systemItem() == PXSystemItem::flexibleSpace) return nullptr;
    // A custom view is used as given and never cached.
    if (item->customView()) return item->customView();
    for (const auto& entry : made_) {
        if (entry.item == item) return entry.view;
    }
    auto button = std::make_shared<ui::Button>(ui::ButtonType::system);
    // Only done gets the bold font.
    button->titleLabel()->setFont(item->systemItem() == PXSystemItem::done ? ui::Font::boldSystem(kTitleFontSize)
                                                                          : ui::Font::system(kTitleFontSize));
    switch (item->systemItem()) {
    case PXSystemItem::cancel: button->setTitle(localized("Cancel")); break;
    case PXSystemItem::done: button->setTitle(localized("Done")); break;
    case PXSystemItem::none:
        button->setTitle(item->title());
        button->setImage(item->image());
        break;
    // play, pause, stop and trash take symbol pictures; flexibleSpace has already returned above.
    default: button->setImage(ui::Image::named(systemImageName(item->systemItem()))); break;
    }
    // Held by hand: the item is its screen's, not the bars', and may go while its button shows.
    button->addAction(ui::ControlEvent::touchUpInside, [weak = std::weak_ptr<BarButtonItem>(item)] {
        if (auto tapped = weak.lock()) tapped->tap();
    });
    // Cached so later reloads reuse this button and its action rather than making new ones.
    made_.push_back({item, button});
    return button;
}

void BarsView::reload() {
    // bars_ is weak, so once the owner of the Bars has gone, reload does nothing.
    auto bars = bars_.lock();
    if (!bars) return;
    left_ = {bars->leftItem, viewFor(bars->leftItem)};
    right_ = {bars->rightItem, viewFor(bars->rightItem)};
    titleView_ = bars->titleView;
    toolbarItems_.clear();
    for (const auto& item : bars->toolbarItems) {
        // Null entries are skipped; flexible spaces stay, with a null view.
        if (item) toolbarItems_.push_back({item, viewFor(item)});
    }
    // The title label is always first, even when a title view hides it, so the list place()
    // compares stays stable.
    std::vector<std::shared_ptr<ui::View>> onNavigationBar{titleLabel_};
    for (const auto& view : {left_.view, right_.view, titleView_}) {
        if (view) onNavigationBar.push_back(view);
    }
    std::vector<std::shared_ptr<ui::View>> onToolbar;
    for (const auto& shown : toolbarItems_) {
        if (shown.view) onToolbar.push_back(shown.view);
    }
    place(*navigationBar_, onNavigationBar);
    place(*toolbar_, onToolbar);
    titleLabel_->setText(bars->title);
    // A title view replaces the title text.
    titleLabel_->setHidden(titleView_ != nullptr);
    navigationBar_->setHidden(bars->navigationBarHidden);
    toolbar_->setHidden(bars->toolbarHidden);
    applyLook(*bars);
    // Layout runs on every reload because item widths depend on their texts.
    layoutSubviews();
}

// Only a change of views touches the bar: the title alone changes on every display refresh.
void BarsView::place(ui::View& bar, const std::vector<std::shared_ptr<ui::View>>& views) {
    // Equal lists leave the bar untouched; any difference removes every subview and adds the list
    // again in order.
    if (bar.subviews() == views) return;
    // Iterates a copy, because removing views changes subviews().
    for (auto subviews = bar.subviews(); const auto& subview : subviews) subview->removeFromSuperview();
    for (const auto& view : views) bar.addSubview(view);
}

void BarsView::applyLook(const Bars& bars) {
    // Every style other than defaultStyle draws dark.
    const bool dark = bars.barStyle != PXBarStyle::defaultStyle;
    const ui::Color background =
        bars.transparentBackground ? ui::Color::clear() : (dark ? kDarkBar : kLightBar);
    navigationBar_->setBackgroundColor(background);
    toolbar_->setBackgroundColor(background);
    titleLabel_->setTextColor(dark ? ui::Color::white() : ui::Color::black());
    // Both side items join the toolbar items; a side without an item has a null view and fails the
    // cast below.
    std::vector<Shown> items = toolbarItems_;
    items.push_back(left_);
    items.push_back(right_);
    for (const auto& shown : items) {
        auto button = std::dynamic_pointer_cast<ui::Button>(shown.view);
        if (!button) continue;
        // Hooked again on every pass, so an item newly placed on the bars starts reporting its
        // changes.
        follow(shown.item);
        // The item's own tint wins over the bar tint; with neither set, the button keeps its
        // current tint.
        if (auto tint = shown.item->tintColor()) {
            button->setTintColor(*tint);
        } else if (bars.barTint) {
            button->setTintColor(*bars.barTint);
        }
        // Only the disabled state's title colour is set here.
        button->setTitleColor(dark ? kDisabledTitleOnDark : kDisabledTitleOnLight, ui::ControlState::disabled);
        button->setEnabled(shown.item->isEnabled());
        // A picture is dimmed.
        button->imageView()->setAlpha(shown.item->isEnabled() ? 1 : kDisabledAlpha);
    }
}

void BarsView::layoutSubviews() {
    layoutNavigationBar();
    layoutToolbar();
}

namespace {

double itemWidth(const ui::View& view) {
    // Fitted width plus 8 on each side, never below kItemMinimumWidth: a 40-point text gives 56
    // unless the minimum is larger.
    return std::max(BarsView::kItemMinimumWidth, view.sizeThatFits({}).width + 2 * kItemPadding);
}

}  // namespace

void BarsView::layoutNavigationBar() {
    const ui::Rect box = bounds();
    const double top = safeAreaInsets().top;
    // The bar reaches up under the top safe area, while items sit below it in a kBarHeight strip.
    navigationBar_->setFrame({0, 0, box.width(), top + kBarHeight});
    const double leftWidth = left_.view ? itemWidth(*left_.view) : 0;
    const double rightWidth = right_.view ? itemWidth(*right_.view) : 0;
    if (left_.view) left_.view->setFrame({kStandardSpacing, top, leftWidth, kBarHeight});
    if (right_.view) right_.view->setFrame({box.width() - kStandardSpacing - rightWidth, top, rightWidth, kBarHeight});
    // The title stays centred on the bar, clear of both items.
    const double side = kStandardSpacing + std::max(leftWidth, rightWidth) + kStandardSpacing;
    titleLabel_->setFrame({side, top, std::max(0.0, box.width() - 2 * side), kBarHeight});
    if (titleView_) {
        // A title view instead takes all the room between the items, without being centred.
        const double from = left_.view ? kStandardSpacing + leftWidth : 0;
        const double to = right_.view ? box.width() - kStandardSpacing - rightWidth : box.width();
        titleView_->setFrame({from, top, std::max(0.0, to - from), kBarHeight});
    }
}

void BarsView::layoutToolbar() {
    const ui::Rect box = bounds();
    const double bottom = safeAreaInsets().bottom;
    // The toolbar reaches down through the bottom safe area, and its items use the top kBarHeight.
    toolbar_->setFrame({0, box.height() - kBarHeight - bottom, box.width(), kBarHeight + bottom});
    double fixed = 0;
    int flexible = 0;
    for (const auto& shown : toolbarItems_) {
        if (shown.view) {
            fixed += itemWidth(*shown.view);
        } else {
            ++flexible;
        }
    }
    // What the fixed items leave inside the side spacing, never negative.
    const double spare = std::max(0.0, box.width() - 2 * kStandardSpacing - fixed);
    const double flexWidth = flexible > 0 ? spare / flexible : 0;
    // With flexible spaces, the spare width is shared equally: 300 spare across two spaces gives
    // 150 each. Without any, the row is centred by starting half the spare width in.
    double x = kStandardSpacing + (flexible > 0 ? 0 : spare / 2);
    for (const auto& shown : toolbarItems_) {
        if (!shown.view) {
            x += flexWidth;
            continue;
        }
        const double width = itemWidth(*shown.view);
        if (shown.item->customView()) {
            const ui::Size size = shown.view->sizeThatFits({});
            // A custom view keeps its fitted size and is centred in its slot and vertically in the
            // bar.
            shown.view->setFrame({x + (width - size.width) / 2, (kBarHeight - size.height) / 2, size.width, size.height});
        } else {
            shown.view->setFrame({x, 0, width, kBarHeight});
        }
        x += width;
    }
}
