#pragma once
// A scrolling list of rows in sections, filled by a data source and steered by a delegate. Only
// rows inside the visible part have cells: cells that scroll away or are dropped by a reload go
// to a pool per reuse identifier, and dequeueReusableCell() hands them out again (after
// prepareForReuse()) before it makes new ones from the registered factory, oldest first, so a
// reload gives each row the cell it had. Updates (insert, delete, reload of rows) read the data
// source again, so it must already hold the change.
//
// A finger on a row: down and up on the same cell taps the row; held still for half a second it
// opens the row's context menu (when the delegate gives one); moved sideways to the left it
// slides the row open on its trailing actions (the delegate's, else a delete button for a row
// that may be deleted), which stay open when more than half shows, and a swipe across most of
// the row runs the first action when the actions allow it; moved up or down it scrolls.
// In editing mode each row that may be deleted shows a delete control, which opens the same
// trailing actions as the delete confirmation. A touch anywhere else closes an open row first.
//
// What the table keeps for a row (its selection, its open actions, the finger on it) belongs to
// the item the row shows, as the data source names it: when a reload moves the item, the state
// moves with it, and when the item is gone, the state goes.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RowActions.h"
#include "ScrollView.h"

namespace base {
class Timer;
}

namespace ui {

class ContextMenu;
class GestureRecognizerDelegate;
class PanGestureRecognizer;
class TableView;
class TableViewCell;

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class CellEditingStyle { none, remove, insert };
enum class RowAnimation { none, automatic, fade, left, right, top, bottom };
enum class TableStyle { plain, grouped };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) = 0;
    // The name of the item the row shows, the same wherever a reload puts it (a camera's code, a
    // file's name). By default the row's place: the state of a row then stays with the place.
    virtual std::string identifierForRow(TableView&, IndexPath path);
    // A row may be deleted (by a swipe or in editing mode) only where the data source says so and
    // commits the deletion.
    virtual bool canEditRow(TableView&, IndexPath) { return false; }
    virtual void commitEditingStyle(TableView&, CellEditingStyle, IndexPath) {}
};

// Methods returning nullopt leave the table's defaults in place.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, int section) { return std::nullopt; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual CellEditingStyle editingStyleForRow(TableView&, IndexPath) { return CellEditingStyle::remove; }
    virtual std::string titleForDeleteConfirmationButtonForRow(TableView&, IndexPath) { return "Delete"; }
    // The buttons a swipe to the left reveals; none leaves the table's own delete button for a
    // row that may be deleted, and an empty list of actions allows no swipe.
    virtual std::optional<RowActionsConfiguration> trailingSwipeActionsForRow(TableView&, IndexPath) {
        return std::nullopt;
    }
    // The menu a long press opens; none opens no menu.
    virtual std::optional<RowActionsConfiguration> contextMenuConfigurationForRow(TableView&, IndexPath) {
        return std::nullopt;
    }
};

class TableView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
    static constexpr double kDefaultRowHeight = 44;
    // How long a finger stays still on a row to open its menu, and how far it may wander meanwhile.
    static constexpr double kLongPressDuration = 0.5;
    static constexpr double kTouchSlop = 10;
    // A swipe past this share of the row's width runs the first action, when the actions allow it.
    static constexpr double kFullSwipeShare = 0.6;

    explicit TableView(const Rect& frame = {}, TableStyle style = TableStyle::plain);

    TableStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> source) { dataSource_ = std::move(source); }
    void setTableDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    // Off unless told: in editing mode a tap on a row selects nothing.
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    void registerCell(const std::string& reuseIdentifier, CellFactory factory);
    // A pooled cell, else a new one from the factory; null when the identifier is unknown.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseIdentifier);

    void reloadData();
    void reloadRows(const std::vector<IndexPath>& rows, RowAnimation animation = RowAnimation::automatic);
    void deleteRows(const std::vector<IndexPath>& rows, RowAnimation animation = RowAnimation::automatic);

    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;
    Rect rectForRow(IndexPath path) const;
    // The cell showing the row, or null when the row is not visible.
    std::shared_ptr<TableViewCell> cellForRow(IndexPath path) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    void scrollToRow(IndexPath path);

    std::optional<IndexPath> indexPathForSelectedRow() const;
    // From code: no delegate calls.
    void selectRow(IndexPath path);
    void deselectRow(IndexPath path, bool animated = false);

    // A tap on a row: selects the row and tells the delegate. False when the row does not exist
    // or selection is off (as it is in editing mode unless allowed).
    bool tapRow(IndexPath path);

    // The row whose trailing actions are open (fully), if any.
    std::optional<IndexPath> rowShowingActions() const;
    // Opens the row's trailing actions fully, as a swipe or its delete control does; false when
    // the row has none.
    bool showActionsForRow(IndexPath path);
    void closeRowActions();
    // The context menu a long press opened, while it is shown.
    std::shared_ptr<ContextMenu> shownContextMenu() const;

    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    void layoutSubviews() override;
    void contentOffsetDidChange() override;

private:
    struct Section {
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
    };

    bool exists(IndexPath path) const;
    std::string itemAt(IndexPath path);
    // The row that shows the item now, if any.
    std::optional<IndexPath> rowOfItem(const std::string& item);
    // After the rows were measured again: the selection and the finger move to their items' rows.
    void followItems();
    // The visible row whose cell holds the view, if any.
    std::optional<IndexPath> rowHolding(const View& view) const;
    void measure();
    void tile();
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void recycleAll();
    bool canDeleteRow(IndexPath path);
    void showEditingControl(TableViewCell& cell, IndexPath path);

    // ---- a finger on the table (TableViewTouches.cpp) ----
    enum class FingerRole { undecided, swiping, scrolling, pressed, ignored };
    struct Finger {
        std::optional<IndexPath> row;
        std::string item;
        // The cell the finger went down on passes the touch to the table: it is kept on while
        // the finger scrolls it out of sight.
        std::weak_ptr<TableViewCell> cell;
        Point start;  // in the coordinates of the table's superview, which do not scroll
        Point startOffset;
        FingerRole role = FingerRole::undecided;
    };
    Point fingerLocation(const Touch& touch) const;
    std::optional<RowActionsConfiguration> trailingActionsFor(IndexPath path);
    // Puts the actions on the row's cell, closed; false when the row has none.
    bool beginSwipe(IndexPath path);
    void endSwipe();
    // A reload gives rows new cells: the swipe open or under way is put back on the new cell of
    // its item's row, as far open as it was, when the item is still there.
    struct HeldSwipe {
        std::string item;
        double revealed = 0;
        bool open = false;
    };
    std::optional<HeldSwipe> heldSwipe() const;
    void restoreSwipe(const std::optional<HeldSwipe>& held);
    // Follows the finger; on lifting, opens the actions or runs the first (a full swipe) or closes.
    void moveSwipe(double revealed);
    void releaseSwipe();
    // A drag to the left that starts anywhere on a row, on its controls too, swipes it: a pan
    // recogniser on the table takes it from the views under the finger (where a desktop's mouse
    // drives the screen), the touches path does where touches come straight to the table.
    void installRowSwipeGesture();
    bool rowSwipeMayBegin(PanGestureRecognizer& pan);
    void rowSwiped(PanGestureRecognizer& pan);
    void runRowAction(size_t index);
    void longPressFired();
    void forgetFinger();

    TableStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    // The selected rows and the items they show.
    std::map<IndexPath, std::string> selected_;
    bool tiling_ = false;

    std::optional<Finger> finger_;
    std::shared_ptr<base::Timer> longPress_;
    // The swipe in progress or open: its row, its item, its cell and the actions built when it
    // started.
    std::optional<IndexPath> swipeRow_;
    std::string swipeItem_;
    std::weak_ptr<TableViewCell> swipeCell_;
    RowActionsConfiguration swipeActions_;
    bool swipeOpen_ = false;
    std::shared_ptr<GestureRecognizerDelegate> swipeGate_;
    std::shared_ptr<PanGestureRecognizer> swipePan_;
    std::weak_ptr<ContextMenu> contextMenu_;
};

}  // namespace ui
