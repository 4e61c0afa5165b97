// A finger on the table: taps, long presses that open a row's menu, swipes that open a row's
// trailing actions, and drags that scroll.
#include <cmath>

#include "ContextMenu.h"
#include "GestureRecognizer.h"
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
    // The window when there is one, else the topmost superview.
    if (std::shared_ptr<View> window = view.window()) return window;
    auto top = view.shared_from_this();
    while (auto parent = top->superview()) top = parent;
    return top;
}

// Lets a gesture begin when the function allows it.
class GestureGate : public GestureRecognizerDelegate {
public:
    explicit GestureGate(std::function<bool(GestureRecognizer&)> allows) : allows_(std::move(allows)) {}
    bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) override { return allows_(recognizer); }

private:
    std::function<bool(GestureRecognizer&)> allows_;
};

}  // namespace

void TableView::installRowSwipeGesture() {
    if (swipePan_) return;
    // Both closures hold the table weakly, so the gate and the pan it owns do not keep it alive.
    std::weak_ptr<TableView> weak = std::static_pointer_cast<TableView>(shared_from_this());
    swipeGate_ = std::make_shared<GestureGate>([weak](GestureRecognizer& recognizer) {
        auto self = weak.lock();
        return self && self->rowSwipeMayBegin(static_cast<PanGestureRecognizer&>(recognizer));
    });
    swipePan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->rowSwiped(static_cast<PanGestureRecognizer&>(recognizer));
    });
    // Through the gate, rowSwipeMayBegin decides whether the pan may start.
    swipePan_->setDelegate(swipeGate_);
    addGestureRecognizer(swipePan_);
}

// Leftwards more than up or down, from a row that has actions, out of editing mode.
bool TableView::rowSwipeMayBegin(PanGestureRecognizer& pan) {
    const Point moved = pan.translationIn(this);
    // A translation of (-12, 5) passes; (-5, 12) and (8, 0) do not.
    if (editing_ || moved.x >= 0 || std::fabs(moved.x) <= std::fabs(moved.y)) return false;
    // Taking the translation off the current location gives where the drag began, in the same
    // coordinates as the cells' frames.
    const Point start = pan.locationIn(this) - moved;
    for (const auto& [path, cell] : visible_) {
        // beginSwipe refuses a row without actions, and the pan then does not begin.
        if (cell->frame().contains(start)) return beginSwipe(path);
    }
    return false;
}

void TableView::rowSwiped(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureState::began:
        case GestureState::changed:
            // A leftward translation is negative, so its negation is the width revealed; moving
            // back right shrinks it, and the cell clamps it at 0.
            moveSwipe(-pan.translationIn(this).x);
            return;
        case GestureState::ended:
            moveSwipe(-pan.translationIn(this).x);
            releaseSwipe();
            return;
        default:
            // A cancelled or failed pan closes the row.
            endSwipe();
            return;
    }
}

void TableView::moveSwipe(double revealed) {
    if (auto cell = swipeCell_.lock()) cell->setSwipeOffset(revealed);
}

void TableView::releaseSwipe() {
    auto cell = swipeCell_.lock();
    if (!cell || !cell->swipeActionsView()) return;
    const double revealed = cell->swipeOffset();
    const double width = cell->swipeActionsView()->preferredWidth();
    // Row 320 wide with 160 of actions: past 192 (0.6 × 320) the first action runs when the flag
    // allows it, from 80 the row opens to 160, and below 80 it closes.
    if (swipeActions_.performsFirstActionWithFullSwipe && revealed > cell->bounds().width() * kFullSwipeShare) {
        runRowAction(0);
    } else if (revealed >= width / 2) {
        cell->setSwipeOffset(width);
        swipeOpen_ = true;
    } else {
        endSwipe();
    }
}

Point TableView::fingerLocation(const Touch& touch) const {
    auto parent = superview();
    // Superview coordinates do not move as the table scrolls, so the drag distance is not skewed
    // by the scroll it causes; without a superview, subtracting the offset does the same.
    return parent ? touch.locationIn(*parent) : touch.locationIn(*this) - contentOffset();
}

std::optional<RowActionsConfiguration> TableView::trailingActionsFor(IndexPath path) {
    if (!exists(path)) return std::nullopt;
    auto delegate = delegate_.lock();
    if (delegate) {
        if (auto actions = delegate->trailingSwipeActionsForRow(*this, path)) {
            // An empty list means no swipe at all, not the default delete button.
            if (actions->actions.empty()) return std::nullopt;
            return actions;
        }
    }
    // With no delegate actions, only a row the data source lets delete gets the default delete
    // button.
    if (!canDeleteRow(path)) return std::nullopt;
    auto table = std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this()));
    // Deletes the item the person swiped, wherever it stands by then.
    RowAction remove{.title = delegate ? delegate->titleForDeleteConfirmationButtonForRow(*this, path) : "Delete",
                     .style = RowAction::Style::destructive,
                     .handler = [table, item = itemAt(path)] {
                         auto self = table.lock();
                         auto source = self ? self->dataSource_.lock() : nullptr;
                         const auto row = source ? self->rowOfItem(item) : std::nullopt;
                         if (row) source->commitEditingStyle(*self, CellEditingStyle::remove, *row);
                     }};
    return RowActionsConfiguration{{std::move(remove)}, true};
}

bool TableView::beginSwipe(IndexPath path) {
    // Any other open row closes first, so actions are on at most one row at a time.
    closeRowActions();
    auto cell = cellForRow(path);
    auto actions = cell ? trailingActionsFor(path) : std::nullopt;
    if (!actions) return false;
    auto table = std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this()));
    // The actions view is as tall as the row, and its buttons go through runRowAction by index.
    cell->setSwipeActions(std::make_shared<SwipeActionsView>(actions->actions, cell->bounds().height(),
                                                             [table](size_t index) {
                                                                 if (auto self = table.lock()) self->runRowAction(index);
                                                             }));
    swipeRow_ = path;
    swipeItem_ = itemAt(path);
    swipeCell_ = cell;
    // Kept so releaseSwipe and runRowAction read the handlers and the full-swipe flag.
    swipeActions_ = std::move(*actions);
    swipeOpen_ = false;
    return true;
}

void TableView::endSwipe() {
    if (auto cell = swipeCell_.lock()) cell->closeSwipeActions();
    swipeRow_.reset();
    swipeItem_.clear();
    swipeCell_.reset();
    swipeActions_ = {};
    swipeOpen_ = false;
}

std::optional<TableView::HeldSwipe> TableView::heldSwipe() const {
    auto cell = swipeCell_.lock();
    if (!swipeRow_ || !cell) return std::nullopt;
    // Holds the item rather than the row, so restoreSwipe finds where it went after a reload.
    return HeldSwipe{swipeItem_, cell->swipeOffset(), swipeOpen_};
}

void TableView::restoreSwipe(const std::optional<HeldSwipe>& held) {
    const auto row = held ? rowOfItem(held->item) : std::nullopt;
    // When the item is gone or its row now has no actions, the swipe stays closed.
    if (!row || !beginSwipe(*row)) return;
    auto cell = swipeCell_.lock();
    cell->setSwipeOffset(held->revealed);
    swipeOpen_ = held->open;
    // The finger takes the new cell so tiling keeps it while the finger is down.
    if (finger_ && finger_->row == row) finger_->cell = cell;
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
    // Keeps the table alive through endSwipe and the handler, which may reload the table or drop
    // it.
    auto keep = shared_from_this();
    // Copied before endSwipe clears swipeActions_.
    auto work = swipeActions_.actions[index].handler;
    endSwipe();
    if (work) work();
}

std::shared_ptr<ContextMenu> TableView::shownContextMenu() const {
    auto menu = contextMenu_.lock();
    return menu && menu->isShown() ? menu : nullptr;
}

void TableView::forgetFinger() {
    const bool heldACell = finger_ && !finger_->cell.expired();
    finger_.reset();
    base::Timer::cancel(longPress_);
    // The cell kept for the finger goes back to the pool when it is out of sight.
    if (heldACell) tile();
}

void TableView::touchesBegan(const Touch& touch) {
    // A new touch discards whatever a previous finger left.
    forgetFinger();
    const auto touched = touch.view();
    const auto row = touched ? rowHolding(*touched) : std::nullopt;
    // The start point and offset are kept so later moves measure the drag from here.
    finger_ = Finger{row, row ? itemAt(*row) : "", row ? cellForRow(*row) : nullptr, fingerLocation(touch), contentOffset()};
    // A touch while a row stands open only closes it.
    if (swipeRow_) {
        closeRowActions();
        // Ignored, so the rest of this touch neither taps, scrolls nor swipes.
        finger_->role = FingerRole::ignored;
        return;
    }
    if (finger_->row && !editing_) {
        // No long press off a row or in editing mode.
        longPress_ = scheduleTimer(kLongPressDuration, false, [](TableView& self) { self.longPressFired(); });
    }
}

void TableView::longPressFired() {
    longPress_.reset();
    // Fires only for a finger still undecided, since moving past the slop cancels the timer.
    if (!finger_ || finger_->role != FingerRole::undecided || !finger_->row) return;
    auto delegate = delegate_.lock();
    const IndexPath path = *finger_->row;
    auto menu = delegate && exists(path) ? delegate->contextMenuConfigurationForRow(*this, path) : std::nullopt;
    if (!menu || menu->actions.empty()) return;
    // Pressed, so the lift does not also tap the row.
    finger_->role = FingerRole::pressed;
    auto root = rootOf(*this);
    contextMenu_ = ContextMenu::show(*root, convertRect(rectForRow(path), root.get()), std::move(menu->actions));
}

void TableView::touchesMoved(const Touch& touch) {
    if (!finger_) return;
    const Point now = fingerLocation(touch);
    const double dx = now.x - finger_->start.x;
    const double dy = now.y - finger_->start.y;
    // With a 10-point slop, a move of (-8, 3) stays undecided (about 8.5) and (-12, 3) decides.
    if (finger_->role == FingerRole::undecided && std::hypot(dx, dy) > kTouchSlop) {
        base::Timer::cancel(longPress_);
        // Ties go to scrolling.
        if (std::fabs(dy) >= std::fabs(dx)) {
            finger_->role = FingerRole::scrolling;
        } else if (dx < 0 && finger_->row && !editing_ && beginSwipe(*finger_->row)) {
            finger_->role = FingerRole::swiping;
        } else {
            finger_->role = FingerRole::ignored;
        }
    }
    if (finger_->role == FingerRole::scrolling) {
        // Content follows the finger: dragging down 30 lowers the offset by 30, clamped to the
        // scrollable range.
        setContentOffset(clampedOffset({finger_->startOffset.x, finger_->startOffset.y - dy}));
    } else if (finger_->role == FingerRole::swiping) {
        moveSwipe(-dx);
    }
}

void TableView::touchesEnded(const Touch& touch) {
    if (!finger_) return;
    // Copied because forgetFinger clears finger_.
    const Finger finger = *finger_;
    forgetFinger();
    if (finger.role == FingerRole::swiping) {
        releaseSwipe();
        return;
    }
    // Only a finger that stayed undecided on a row can tap.
    if (finger.role != FingerRole::undecided || !finger.row) return;
    // A lift inside the cell the finger went down on taps its row.
    const auto cell = cellForRow(*finger.row);
    // When the row has scrolled out of sight it has no cell, and the lift taps nothing.
    if (cell && cell->pointInside(touch.locationIn(*cell))) tapRow(*finger.row);
}

void TableView::touchesCancelled(const Touch&) {
    const bool swiping = finger_ && finger_->role == FingerRole::swiping;
    forgetFinger();
    // A swipe cut off midway closes instead of opening.
    if (swiping) endSwipe();
}

}  // namespace ui
