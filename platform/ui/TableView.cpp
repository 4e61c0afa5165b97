/*
 * Lays out rows for a data source and delegate and keeps cells only for the rows in sight.
 * measure() asks for sections, header heights and row heights and stores each row's top and
 * height; tile() recycles cells that left the visible bounds and asks the data source for cells of
 * rows that entered it. Reused cells wait in pools keyed by reuse identifier. Selection is stored
 * with each row's item identifier, so after a reload followItems() moves it to wherever that item
 * now is. Reloads run in a fixed order: capture any held swipe, recycle, measure, follow items,
 * tile, restore the swipe.
 */
#include "TableView.h"

#include <algorithm>
#include <utility>

#include "TableViewCell.h"

namespace ui {

std::string TableViewDataSource::identifierForRow(TableView&, IndexPath path) {
    // The default identifier names a row by its place, as "0:3", so selection follows only a row's
    // position unless the data source overrides this.
    return std::to_string(path.section) + ":" + std::to_string(path.row);
}

TableView::TableView(const Rect& frame, TableStyle style) : ScrollView(frame), style_(style) {
    setBackgroundColor(style == TableStyle::grouped ? Color::rgb255(242, 242, 247) : Color::white());
}

void TableView::setEditing(bool editing, bool animated) {
    editing_ = editing;
    // Open row actions are closed before every visible cell switches mode and gets or loses its
    // delete control.
    closeRowActions();
    for (auto& [path, cell] : visible_) {
        cell->setEditing(editing, animated);
        showEditingControl(*cell, path);
    }
}

bool TableView::canDeleteRow(IndexPath path) {
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    if (!source || !exists(path) || !source->canEditRow(*this, path)) return false;
    // Without a delegate, any row the data source can edit is deletable.
    return !delegate || delegate->editingStyleForRow(*this, path) == CellEditingStyle::remove;
}

// The delete control of editing mode opens the row's trailing actions: the delete confirmation.
void TableView::showEditingControl(TableViewCell& cell, IndexPath path) {
    if (!editing_ || !canDeleteRow(path)) {
        cell.hideDeleteControl();
        return;
    }
    // Weak pointers keep the closure from owning the table or cell. The row is looked up at tap
    // time, so a cell reused for another row acts on its current row.
    auto table = std::weak_ptr<TableView>(std::static_pointer_cast<TableView>(shared_from_this()));
    auto shown = std::weak_ptr<TableViewCell>(std::static_pointer_cast<TableViewCell>(cell.shared_from_this()));
    cell.showDeleteControl([table, shown] {
        auto self = table.lock();
        auto cell = shown.lock();
        if (!self || !cell) return;
        if (auto row = self->rowHolding(*cell)) self->showActionsForRow(*row);
    });
}

void TableView::registerCell(const std::string& reuseIdentifier, CellFactory factory) {
    factories_[reuseIdentifier] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& reuseIdentifier) {
    // The oldest pooled cell is handed out first, after prepareForReuse.
    auto& pooled = pool_[reuseIdentifier];
    if (!pooled.empty()) {
        auto cell = pooled.front();
        pooled.erase(pooled.begin());
        cell->prepareForReuse();
        return cell;
    }
    auto factory = factories_.find(reuseIdentifier);
    // An unregistered identifier with an empty pool gives null.
    if (factory == factories_.end() || !factory->second) return nullptr;
    return factory->second();
}

int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    return static_cast<int>(sections_[section].rowTops.size());
}

bool TableView::exists(IndexPath path) const { return path.row >= 0 && path.row < numberOfRows(path.section); }

std::string TableView::itemAt(IndexPath path) {
    auto source = dataSource_.lock();
    // An empty string means no data source or no such row.
    return source && exists(path) ? source->identifierForRow(*this, path) : "";
}

// Asks the data source for every row in order and returns the first match; an unknown item gives
// nothing.
std::optional<IndexPath> TableView::rowOfItem(const std::string& item) {
    for (int section = 0; section < numberOfSections(); ++section) {
        for (int row = 0; row < numberOfRows(section); ++row) {
            if (itemAt({section, row}) == item) return IndexPath{section, row};
        }
    }
    return std::nullopt;
}

void TableView::followItems() {
    std::map<IndexPath, std::string> followed;
    for (const auto& [path, item] : selected_) {
        // Selections whose item no longer exists are dropped.
        if (auto row = rowOfItem(item)) followed.emplace(*row, item);
    }
    selected_ = std::move(followed);
    // A finger's row is moved with its item, and cleared when the item is gone.
    if (finger_ && finger_->row) finger_->row = rowOfItem(finger_->item);
}

Rect TableView::rectForRow(IndexPath path) const {
    if (!exists(path)) return {};
    const auto& section = sections_[path.section];
    // Rows span the full width; a missing row gives an empty rect.
    return {0, section.rowTops[path.row], bounds().width(), section.rowHeights[path.row]};
}

// Asks the data source and delegate for the shape of the table and places every row.
void TableView::measure() {
    sections_.clear();
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    double y = 0;
    // Without a data source there are no sections and the content height is 0.
    int sectionCount = source ? source->numberOfSections(*this) : 0;
    for (int index = 0; index < sectionCount; ++index) {
        Section section;
        auto headerHeight = delegate ? delegate->heightForHeader(*this, index) : std::nullopt;
        // A header adds space above its section's rows but gets no view here.
        y += headerHeight.value_or(0);
        int rows = source->numberOfRows(*this, index);
        for (int row = 0; row < rows; ++row) {
            auto height = delegate ? delegate->heightForRow(*this, {index, row}) : std::nullopt;
            section.rowTops.push_back(y);
            // For example, a 20-point header then three rows without delegate heights give tops at
            // 20, 20 + kDefaultRowHeight and so on.
            section.rowHeights.push_back(height.value_or(kDefaultRowHeight));
            y += section.rowHeights.back();
        }
        sections_.push_back(std::move(section));
    }
    setContentSize({bounds().width(), y});
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    // Recycling the cell being swiped ends that swipe first.
    if (swipeCell_.lock() == cell) endSwipe();
    cell->closeSwipeActions();
    cell->removeFromSuperview();
    cell->setSelected(false);
    pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAll() {
    // The moved-from map is cleared so it is surely empty while the cells go back to their pools.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [path, cell] : cells) recycle(cell);
}

// Gives a cell to each row in the visible part and takes cells back from rows outside it.
void TableView::tile() {
    // A tile already running returns at once.
    if (tiling_) return;
    installRowSwipeGesture();
    tiling_ = true;
    Rect visibleRect = bounds();
    // The cell under a finger stays even when its row scrolls out of sight.
    const auto held = finger_ ? finger_->cell.lock() : nullptr;
    for (auto it = visible_.begin(); it != visible_.end();) {
        const bool inSight = rectForRow(it->first).intersects(visibleRect) || it->second == held;
        // Rows that measure() removed lose their cells here too.
        if (!exists(it->first) || !inSight) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    auto source = dataSource_.lock();
    for (int sectionIndex = 0; source && sectionIndex < numberOfSections(); ++sectionIndex) {
        for (int row = 0; row < numberOfRows(sectionIndex); ++row) {
            IndexPath path{sectionIndex, row};
            Rect rect = rectForRow(path);
            if (!rect.intersects(visibleRect) || visible_.count(path)) continue;
            auto cell = source->cellForRow(*this, path);
            // A row whose data source gives no cell is left empty and is asked again at the next
            // tile.
            if (!cell) continue;
            cell->setFrame(rect);
            // New cells take the current selection and editing state before they are added.
            cell->setSelected(selected_.count(path) > 0);
            cell->setEditing(editing_);
            showEditingControl(*cell, path);
            addSubview(cell);
            visible_[path] = cell;
        }
    }
    tiling_ = false;
}

void TableView::reloadData() {
    // The held swipe is read before recycleAll closes every cell's actions.
    const auto held = heldSwipe();
    recycleAll();
    measure();
    followItems();
    tile();
    restoreSwipe(held);
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, RowAnimation) {
    const auto held = heldSwipe();
    // Only given rows that have a visible cell are recycled; tile() then asks for fresh cells for
    // them.
    for (const auto& path : rows) {
        auto found = visible_.find(path);
        if (found == visible_.end()) continue;
        recycle(found->second);
        visible_.erase(found);
    }
    measure();
    followItems();
    tile();
    restoreSwipe(held);
}

// The rows after a deleted one move up: an open swipe is not carried onto another row, even by
// a data source that names its rows by place.
void TableView::deleteRows(const std::vector<IndexPath>&, RowAnimation) {
    // Selection is cleared rather than followed, since identifiers by place would point at the
    // moved rows.
    endSwipe();
    selected_.clear();
    reloadData();
}

std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath path) const {
    auto found = visible_.find(path);
    return found == visible_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> cells;
    for (const auto& [path, cell] : visible_) cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : visible_) paths.push_back(path);
    return paths;
}

void TableView::scrollToRow(IndexPath path) {
    if (!exists(path)) return;
    setContentOffset(clampedOffset({contentOffset().x, rectForRow(path).minY()}));
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // With several entries this is the first in the map's order.
    return selected_.begin()->first;
}

void TableView::selectRow(IndexPath path) {
    if (!exists(path)) return;
    for (const auto& [old, item] : selected_) {
        if (auto cell = cellForRow(old)) cell->setSelected(false);
    }
    // Selecting replaces any earlier selection; old cells are deselected first.
    selected_ = {{path, itemAt(path)}};
    if (auto cell = cellForRow(path)) cell->setSelected(true);
}

void TableView::deselectRow(IndexPath path, bool animated) {
    selected_.erase(path);
    if (auto cell = cellForRow(path)) cell->setSelected(false, animated);
}

bool TableView::tapRow(IndexPath path) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_) || !exists(path)) return false;
    // The extra reference keeps the table alive while the delegate runs.
    auto keep = shared_from_this();
    auto delegate = delegate_.lock();
    selectRow(path);
    if (delegate) delegate->didSelectRow(*this, path);
    return true;
}

std::optional<IndexPath> TableView::rowHolding(const View& view) const {
    for (const auto& [path, cell] : visible_) {
        // A tap on a cell's subview finds the cell's row.
        if (&view == cell.get() || view.isDescendantOf(*cell)) return path;
    }
    return std::nullopt;
}

void TableView::layoutSubviews() {
    // Visible cells take their new rects, for instance after a width change, before tiling fills
    // gaps.
    for (auto& [path, cell] : visible_) cell->setFrame(rectForRow(path));
    tile();
}

// Scrolling retiles so cells follow the visible part.
void TableView::contentOffsetDidChange() { tile(); }

}  // namespace ui
