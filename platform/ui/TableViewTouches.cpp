// A finger on the table: taps, long presses that open a row's menu, swipes that open a row's
// trailing actions, and drags that scroll.
#include <cmath>

#include "ContextMenu.h"
#include "SwipeActionsView.h"
#include "TableView.h"
#include "TableViewCell.h"
#include "Touch.h"
#include "Window.h"
#include "platform/base/RunLoop.h"

namespace ui {
namespace {

// The top of the tree the table is in: where a context menu opens.
std::shared_ptr<View> rootOf(View& view) {
    if (std::shared_ptr<View> window = view.window()) return window;
    auto top = view.shared_from_this();
    while (auto parent = top->superview()) top = parent;
    return top;
}

}  // namespace

Point TableView::fingerLocation(const Touch& touch) const {
    auto parent = superview();
    return parent ? touch.locationIn(*parent) : touch.locationIn(*this) - contentOffset();
}

std::optional<RowActionsConfiguration> TableView::trailingActionsFor(IndexPath path) {
    if (!exists(path)) return std::nullopt;
    auto delegate = delegate_.lock();
    if (delegate) {
        if (auto actions = delegate->trailingSwipeActionsForRow(*this, path)) {
            if (actions->actions.empty()) return std::nullopt;
            return actions;
        }
    }
    if (!canDeleteRow(path)) return std::nullopt;
    auto table = std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this()));
    RowAction remove{.title = delegate ? delegate->titleForDeleteConfirmationButtonForRow(*this, path) : "Delete",
                     .style = RowAction::Style::destructive,
                     .handler = [table, path] {
                         auto self = table.lock();
                         auto source = self ? self->dataSource_.lock() : nullptr;
                         if (source && self->exists(path)) {
                             source->commitEditingStyle(*self, CellEditingStyle::remove, path);
                         }
                     }};
    return RowActionsConfiguration{{std::move(remove)}, true};
}

bool TableView::beginSwipe(IndexPath path) {
    closeRowActions();
    auto cell = cellForRow(path);
    auto actions = cell ? trailingActionsFor(path) : std::nullopt;
    if (!actions) return false;
    auto table = std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this()));
    cell->setSwipeActions(std::make_shared<SwipeActionsView>(actions->actions, cell->bounds().height(),
                                                             [table](size_t index) {
                                                                 if (auto self = table.lock()) self->runRowAction(index);
                                                             }));
    swipeRow_ = path;
    swipeCell_ = cell;
    swipeActions_ = std::move(*actions);
    swipeOpen_ = false;
    return true;
}

void TableView::endSwipe() {
    if (auto cell = swipeCell_.lock()) cell->closeSwipeActions();
    swipeRow_.reset();
    swipeCell_.reset();
    swipeActions_ = {};
    swipeOpen_ = false;
}

std::optional<IndexPath> TableView::rowShowingActions() const { return swipeOpen_ ? swipeRow_ : std::nullopt; }

bool TableView::showActionsForRow(IndexPath path) {
    if (!beginSwipe(path)) return false;
    auto cell = swipeCell_.lock();
    cell->setSwipeOffset(cell->swipeActionsView()->preferredWidth());
    swipeOpen_ = true;
    return true;
}

void TableView::closeRowActions() { endSwipe(); }

// The row closes first, then the action's work runs.
void TableView::runRowAction(size_t index) {
    if (index >= swipeActions_.actions.size()) return;
    auto keep = shared_from_this();
    auto work = swipeActions_.actions[index].handler;
    endSwipe();
    if (work) work();
}

std::shared_ptr<ContextMenu> TableView::shownContextMenu() const {
    auto menu = contextMenu_.lock();
    return menu && menu->isShown() ? menu : nullptr;
}

void TableView::forgetFinger() {
    finger_.reset();
    base::Timer::cancel(longPress_);
}

void TableView::touchesBegan(const Touch& touch) {
    forgetFinger();
    const auto touched = touch.view();
    finger_ = Finger{touched ? rowHolding(*touched) : std::nullopt, fingerLocation(touch), contentOffset()};
    // A touch while a row stands open only closes it.
    if (swipeRow_) {
        closeRowActions();
        finger_->role = FingerRole::ignored;
        return;
    }
    if (finger_->row && !editing_) {
        longPress_ = base::Timer::scheduled(kLongPressDuration, false,
                                            std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this())),
                                            std::function<void(TableView&, base::Timer&)>(
                                                [](TableView& self, base::Timer&) { self.longPressFired(); }));
    }
}

void TableView::longPressFired() {
    longPress_.reset();
    if (!finger_ || finger_->role != FingerRole::undecided || !finger_->row) return;
    auto delegate = delegate_.lock();
    const IndexPath path = *finger_->row;
    auto menu = delegate && exists(path) ? delegate->contextMenuConfigurationForRow(*this, path) : std::nullopt;
    if (!menu || menu->actions.empty()) return;
    finger_->role = FingerRole::pressed;
    auto root = rootOf(*this);
    contextMenu_ = ContextMenu::show(*root, convertRect(rectForRow(path), root.get()), std::move(menu->actions));
}

void TableView::touchesMoved(const Touch& touch) {
    if (!finger_) return;
    const Point now = fingerLocation(touch);
    const double dx = now.x - finger_->start.x;
    const double dy = now.y - finger_->start.y;
    if (finger_->role == FingerRole::undecided && std::hypot(dx, dy) > kTouchSlop) {
        base::Timer::cancel(longPress_);
        if (std::fabs(dy) >= std::fabs(dx)) {
            finger_->role = FingerRole::scrolling;
        } else if (dx < 0 && finger_->row && !editing_ && beginSwipe(*finger_->row)) {
            finger_->role = FingerRole::swiping;
        } else {
            finger_->role = FingerRole::ignored;
        }
    }
    if (finger_->role == FingerRole::scrolling) {
        setContentOffset(clampedOffset({finger_->startOffset.x, finger_->startOffset.y - dy}));
    } else if (finger_->role == FingerRole::swiping) {
        if (auto cell = swipeCell_.lock()) cell->setSwipeOffset(-dx);
    }
}

void TableView::touchesEnded(const Touch& touch) {
    if (!finger_) return;
    const Finger finger = *finger_;
    forgetFinger();
    if (finger.role == FingerRole::swiping) {
        auto cell = swipeCell_.lock();
        if (!cell || !cell->swipeActionsView()) return;
        const double revealed = cell->swipeOffset();
        const double width = cell->swipeActionsView()->preferredWidth();
        if (swipeActions_.performsFirstActionWithFullSwipe && revealed > cell->bounds().width() * kFullSwipeShare) {
            runRowAction(0);
        } else if (revealed >= width / 2) {
            cell->setSwipeOffset(width);
            swipeOpen_ = true;
        } else {
            endSwipe();
        }
        return;
    }
    if (finger.role != FingerRole::undecided || !finger.row) return;
    // A lift inside the cell the finger went down on taps its row.
    const auto cell = cellForRow(*finger.row);
    if (cell && cell->pointInside(touch.locationIn(*cell))) tapRow(*finger.row);
}

void TableView::touchesCancelled(const Touch&) {
    const bool swiping = finger_ && finger_->role == FingerRole::swiping;
    forgetFinger();
    if (swiping) endSwipe();
}

}  // namespace ui
