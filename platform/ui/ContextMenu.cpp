/*
 * A full-screen dimmed view holding a rounded card with one button per entry. show creates the
 * menu under a shared_ptr, builds the card against the anchor row and adds it to the root. Tapping
 * an entry runs choose, which removes the menu and then runs the entry's handler. A touch that
 * begins and ends on the backdrop only removes the menu.
 */
#include "ContextMenu.h"

#include <algorithm>
#include <utility>

#include "Button.h"
#include "Image.h"
#include "ImageView.h"
#include "Label.h"
#include "Layer.h"
#include "Touch.h"

namespace ui {
namespace {

constexpr double kMenuMargin = 8;
constexpr double kMenuCornerRadius = 13;
constexpr double kMenuSymbolInset = 16;
constexpr double kMenuSymbolSide = 20;

}  // namespace

ContextMenu::ContextMenu(const Rect& frame, std::vector<RowAction> entries)
    : View(frame), entries_(std::move(entries)) {
    setBackgroundColor(Color::black(0.25));
}

std::shared_ptr<ContextMenu> ContextMenu::show(View& root, const Rect& anchor, std::vector<RowAction> entries) {
    // The menu must already be held by a shared_ptr before build runs, because each entry's action
    // takes a weak reference through shared_from_this.
    auto menu = std::shared_ptr<ContextMenu>(new ContextMenu(root.bounds(), std::move(entries)));
    menu->build(anchor);
    root.addSubview(menu);
    return menu;
}

// The card goes under the row when it fits there, else above it, else as low as the screen allows.
void ContextMenu::build(const Rect& anchor) {
    const Rect screen = bounds();
    const double height = kEntryHeight * static_cast<double>(entries_.size());
    const double width = std::min(kCardWidth, screen.width() - 2 * kMenuMargin);
    double y = anchor.maxY() + kMenuMargin;
    if (y + height > screen.maxY() - kMenuMargin) y = anchor.minY() - kMenuMargin - height;
    // With a screen from 0 to 800, a row from 700 to 744 and a 200-high card, placing it below
    // gives 752, which runs past 792, so it goes above at 492. The max keeps the clamp range valid
    // when the card is taller than the screen.
    y = std::clamp(y, screen.minY() + kMenuMargin, std::max(screen.minY() + kMenuMargin, screen.maxY() - kMenuMargin - height));
    // Because width is capped at the screen less both margins, this range is never inverted.
    const double x = std::clamp(anchor.minX() + kMenuMargin, screen.minX() + kMenuMargin, screen.maxX() - kMenuMargin - width);
    card_ = std::make_shared<View>(Rect{x, y, width, height});
    card_->setBackgroundColor(Color::white(0.97));
    card_->setClipsToBounds(true);
    card_->layer().setCornerRadius(kMenuCornerRadius);
    for (size_t index = 0; index < entries_.size(); ++index) {
        const auto& entry = entries_[index];
        const Color colour = entry.style == RowAction::Style::destructive ? Color::red() : Color::black();
        auto button = std::make_shared<Button>(Rect{0, kEntryHeight * static_cast<double>(index), width, kEntryHeight});
        auto title = std::make_shared<Label>(
            Rect{kMenuSymbolInset, 0, width - 3 * kMenuSymbolInset - kMenuSymbolSide, kEntryHeight});
        title->setText(entry.title);
        title->setTextColor(colour);
        title->setFont(Font::system(17));
        // Title, symbol and separator take no touches, so taps on them reach the button.
        title->setUserInteractionEnabled(false);
        button->addSubview(title);
        // A weak reference keeps the action from holding the menu alive; once the menu is gone,
        // the tap does nothing.
        button->addAction(ControlEvent::touchUpInside, [weak = std::weak_ptr<View>(shared_from_this()), index] {
            if (auto menu = std::static_pointer_cast<ContextMenu>(weak.lock())) menu->choose(index);
        });
        if (!entry.systemImage.empty()) {
            if (auto image = Image::named(entry.systemImage)) {
                auto symbol = std::make_shared<ImageView>(Rect{width - kMenuSymbolInset - kMenuSymbolSide, (kEntryHeight - kMenuSymbolSide) / 2,
                                                                   kMenuSymbolSide, kMenuSymbolSide});
                symbol->setImage(image->withRenderingMode(ImageRenderingMode::alwaysTemplate));
                symbol->setTintColor(colour);
                symbol->setContentMode(ContentMode::scaleAspectFit);
                symbol->setUserInteractionEnabled(false);
                button->addSubview(symbol);
            }
        }
        if (index > 0) {
            auto separator = std::make_shared<View>(Rect{0, 0, width, 0.5});
            separator->setBackgroundColor(Color::lightGray());
            separator->setUserInteractionEnabled(false);
            button->addSubview(separator);
        }
        entryButtons_.push_back(button);
        card_->addSubview(button);
    }
    addSubview(card_);
}

void ContextMenu::dismiss() { removeFromSuperview(); }

void ContextMenu::choose(size_t index) {
    if (index >= entries_.size()) return;
    // dismiss can release the last reference to the menu and its entries_, so the menu is held and
    // the handler copied first; the handler runs after the menu has left the screen.
    auto keep = shared_from_this();
    auto work = entries_[index].handler;
    dismiss();
    if (work) work();
}

// Touches that reach the menu itself landed on the backdrop.
void ContextMenu::touchesBegan(const Touch&) { backdropTouched_ = true; }

void ContextMenu::touchesEnded(const Touch&) {
    // Dismisses only when the touch that ends began on the backdrop, and clears the flag either
    // way.
    if (std::exchange(backdropTouched_, false)) dismiss();
}

void ContextMenu::touchesCancelled(const Touch&) { backdropTouched_ = false; }

}  // namespace ui
