#pragma once
// A scrolling list of rows in sections, filled by a data source and steered by a delegate. Only
// rows inside the visible part have cells: cells that scroll away or are dropped by a reload go
// to a pool per reuse identifier, and dequeueReusableCell() hands them out again (after
// prepareForReuse()) before it makes new ones from the registered factory. Updates (insert,
// delete, reload of rows) read the data source again, so it must already hold the change.
// tapRow() and deleteRow() are a person's tap on a row and swipe-to-delete; a touch that goes
// down and up on one row's cell taps that row.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ScrollView.h"

namespace ui {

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
    virtual bool canEditRow(TableView&, IndexPath) { return true; }
    virtual void commitEditingStyle(TableView&, CellEditingStyle, IndexPath) {}
};

// Methods returning nullopt leave the table's defaults in place.
class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual std::optional<double> heightForRow(TableView&, IndexPath) { return std::nullopt; }
    virtual std::optional<double> heightForHeader(TableView&, int section) { return std::nullopt; }
    virtual void didSelectRow(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<TableViewCell>()>;
    static constexpr double kDefaultRowHeight = 44;

    explicit TableView(const Rect& frame = {}, TableStyle style = TableStyle::plain);

    TableStyle style() const { return style_; }
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> source) { dataSource_ = std::move(source); }
    void setTableDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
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

    // A person's tap: selects the row and tells the delegate. False when the row does not exist
    // or selection is off.
    bool tapRow(IndexPath path);
    // A person's swipe-to-delete: commits the delete through the data source when the row may
    // be edited and its editing style is delete.
    bool deleteRow(IndexPath path);

    void touchesBegan(const Touch& touch) override;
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
    // The visible row whose cell holds the view, if any.
    std::optional<IndexPath> rowHolding(const View& view) const;
    void measure();
    void tile();
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void recycleAll();

    TableStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    bool allowsSelection_ = true;
    bool editing_ = false;
    std::map<std::string, CellFactory> factories_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::set<IndexPath> selected_;
    std::optional<IndexPath> touchedRow_;
    bool tiling_ = false;
};

}  // namespace ui
