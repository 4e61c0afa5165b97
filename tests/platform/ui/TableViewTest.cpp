#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

class CountingCell : public TableViewCell {
public:
    explicit CountingCell(int* made) : TableViewCell(CellStyle::subtitle, "camera") { ++*made; }
    void prepareForReuse() override { ++reuses; }
    int reuses = 0;
};

// A list of camera names that deletes rows the way list screens do.
class Cameras : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> names;
    std::vector<IndexPath> selected;
    bool lastRowLocked = false;

    int numberOfRows(TableView&, int) override { return static_cast<int>(names.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("camera");
        cell->textLabel()->setText(names[path.row]);
        return cell;
    }
    bool canEditRow(TableView&, IndexPath path) override {
        return !(lastRowLocked && path.row == static_cast<int>(names.size()) - 1);
    }
    void commitEditingStyle(TableView& table, CellEditingStyle, IndexPath path) override {
        names.erase(names.begin() + path.row);
        table.deleteRows({path});
    }
    std::optional<double> heightForRow(TableView&, IndexPath path) override {
        return path.row == 0 ? std::optional<double>(100) : std::nullopt;
    }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
};

class TableViewTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        for (int i = 0; i < 20; ++i) cameras->names.push_back("Camera " + std::to_string(i));
        table->registerCell("camera", [this] { return std::make_shared<CountingCell>(&made); });
        table->setDataSource(cameras);
        table->setTableDelegate(cameras);
        table->reloadData();
    }

    int made = 0;
    std::shared_ptr<Cameras> cameras = std::make_shared<Cameras>();
    std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 320, 300});
};

TEST_F(TableViewTest, OnlyVisibleRowsHaveCellsAndRowsTakeTheirHeights) {
    // 100 + 44 * 5 = 320: rows 0 to 5 touch the 300-point window.
    EXPECT_EQ(table->visibleCells().size(), 6u);
    EXPECT_EQ(made, 6);
    EXPECT_EQ(table->rectForRow({0, 1}), (Rect{0, 100, 320, 44}));
    EXPECT_EQ(table->contentSize().height, 100 + 44 * 19);
    EXPECT_EQ(table->cellForRow({0, 2})->textLabel()->text(), "Camera 2");
    EXPECT_EQ(table->cellForRow({0, 10}), nullptr);
}

TEST_F(TableViewTest, ReloadAndScrollingReuseCells) {
    auto first = std::dynamic_pointer_cast<CountingCell>(table->cellForRow({0, 0}));
    table->reloadData();
    EXPECT_EQ(made, 6);  // the same cells came back from the pool
    auto again = std::dynamic_pointer_cast<CountingCell>(table->cellForRow({0, 0}));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->reuses, 1);

    table->setContentOffset({0, 500});
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    auto paths = table->indexPathsForVisibleRows();
    EXPECT_EQ(paths.front(), (IndexPath{0, 10}));
    EXPECT_LE(made, 8);  // rows that scrolled away lent their cells to the new ones
    EXPECT_EQ(table->cellForRow({0, 12})->textLabel()->text(), "Camera 12");
    (void)first;
}

TEST_F(TableViewTest, SwipeToDeleteGoesThroughTheDataSource) {
    EXPECT_TRUE(table->deleteRow({0, 1}));
    EXPECT_EQ(cameras->names.size(), 19u);
    EXPECT_EQ(table->numberOfRows(0), 19);
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel()->text(), "Camera 2");

    cameras->lastRowLocked = true;
    EXPECT_FALSE(table->deleteRow({0, 18}));
    EXPECT_FALSE(table->deleteRow({0, 40}));
    EXPECT_EQ(cameras->names.size(), 19u);
}

TEST_F(TableViewTest, ATapSelectsTheRowAndTellsTheDelegate) {
    EXPECT_TRUE(table->tapRow({0, 3}));
    EXPECT_EQ(cameras->selected, (std::vector<IndexPath>{{0, 3}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    table->deselectRow({0, 3});
    EXPECT_FALSE(table->cellForRow({0, 3})->isSelected());
    EXPECT_FALSE(table->tapRow({0, 99}));
    table->setAllowsSelection(false);
    EXPECT_FALSE(table->tapRow({0, 1}));
    EXPECT_EQ(cameras->selected.size(), 1u);
}

TEST_F(TableViewTest, AFingerThatGoesDownAndUpOnARowsCellTapsThatRow) {
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 300});
    window->addSubview(table);
    table->layoutIfNeeded();
    const auto cell = table->cellForRow({0, 2});
    ASSERT_TRUE(tapCentre(window, *cell));
    EXPECT_EQ(cameras->selected, (std::vector<IndexPath>{{0, 2}}));

    // Lifted over another row, or cancelled: no tap.
    const Point centre = centreIn(*window, *cell);
    TouchSequence slid(window);
    ASSERT_TRUE(slid.begin(centre));
    slid.end(centreIn(*window, *table->cellForRow({0, 4})));
    TouchSequence cancelled(window);
    ASSERT_TRUE(cancelled.begin(centre));
    cancelled.cancel();
    EXPECT_EQ(cameras->selected.size(), 1u);
}

}  // namespace
}  // namespace ui
