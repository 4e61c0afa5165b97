/*
 * Checks TableView with cameras supplying rows, heights, identifiers, editing and selection. Cells
 * come from a registered factory only for rows inside the visible window. They go back to a pool
 * on reload or scroll and are handed out again. Touch helpers driven by the manual clock exercise
 * taps, swipes that reveal or run row actions, long presses that open a context menu, and
 * editing-mode delete controls. Row identifiers let the selection and an open row follow their
 * items across reloads.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeActionsView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"
#include "tests/support/look/ScreenLook.h"

namespace ui {
namespace {

// made counts constructions through the fixture's counter. reuses counts prepareForReuse calls on
// this one cell.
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
    // Row identity is the camera name. The selection and an open row follow it when rows move.
    std::string identifierForRow(TableView&, IndexPath path) override { return names[path.row]; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath path) override {
        auto cell = table.dequeueReusableCell("camera");
        cell->textLabel()->setText(names[path.row]);
        return cell;
    }
    // With lastRowLocked set, the last row cannot be edited, so it gets no swipe delete and no
    // delete control.
    bool canEditRow(TableView&, IndexPath path) override {
        return !(lastRowLocked && path.row == static_cast<int>(names.size()) - 1);
    }
    // The model shrinks before the table is told, so it already holds one row fewer when the rows
    // are deleted.
    void commitEditingStyle(TableView& table, CellEditingStyle, IndexPath path) override {
        names.erase(names.begin() + path.row);
        table.deleteRows({path});
    }
    // Row 0 is 100 points tall. Every other row gets the table's default height, which the tests
    // take to be 44.
    std::optional<double> heightForRow(TableView&, IndexPath path) override {
        return path.row == 0 ? std::optional<double>(100) : std::nullopt;
    }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
};

// A delegate with swipe actions and a menu of the test's choosing.
class ActionsDelegate : public TableViewDelegate {
public:
    std::optional<RowActionsConfiguration> swipe;
    std::optional<RowActionsConfiguration> menu;
    std::vector<IndexPath> menuRows;
    std::vector<IndexPath> selected;

    // Both configurations are returned as set by the test. menuRows records each row a menu was
    // asked for.
    std::optional<RowActionsConfiguration> trailingSwipeActionsForRow(TableView&, IndexPath) override { return swipe; }
    std::optional<RowActionsConfiguration> contextMenuConfigurationForRow(TableView&, IndexPath path) override {
        menuRows.push_back(path);
        return menu;
    }
    void didSelectRow(TableView&, IndexPath path) override { selected.push_back(path); }
};

class TableViewTest : public ManualClockTest {
protected:
    // The cell type is registered before the first reload so that cellForRow can dequeue it. The
    // same object acts as data source and delegate.
    void SetUp() override {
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
    // Row 1 starts at y=100, just below the 100-point row 0.
    EXPECT_EQ(table->rectForRow({0, 1}), (Rect{0, 100, 320, 44}));
    // 100 + 44*19 = 936 points in all. Row 10 starts at 540, below the 300-point window, so it has
    // no cell.
    EXPECT_EQ(table->contentSize().height, 100 + 44 * 19);
    EXPECT_EQ(table->cellForRow({0, 2})->textLabel()->text(), "Camera 2");
    EXPECT_EQ(table->cellForRow({0, 10}), nullptr);
}

TEST_F(TableViewTest, ReloadAndScrollingReuseCells) {
    std::vector<std::shared_ptr<TableViewCell>> before;
    for (int row = 0; row < 6; ++row) before.push_back(table->cellForRow({0, row}));
    // The reload returns the six cells to the pool and hands them out again without making any new
    // ones.
    table->reloadData();
    EXPECT_EQ(made, 6);  // the same cells came back from the pool
    for (int row = 0; row < 6; ++row) EXPECT_EQ(table->cellForRow({0, row}), before[row]) << "each row its own cell";
    auto again = std::dynamic_pointer_cast<CountingCell>(table->cellForRow({0, 0}));
    ASSERT_NE(again, nullptr);
    // The cell was prepared for reuse once, by the reload.
    EXPECT_EQ(again->reuses, 1);

    // At offset 500, row k starts at 100 + 44(k-1). Row 9 ends at 496 and row 10 spans 496..540,
    // so row 10 is the first visible row.
    table->setContentOffset({0, 500});
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    auto paths = table->indexPathsForVisibleRows();
    EXPECT_EQ(paths.front(), (IndexPath{0, 10}));
    // Rows 10 to 16 reach into 500..800. That is 7 rows, served mostly by cells freed from rows 0
    // to 5.
    EXPECT_LE(made, 8);  // rows that scrolled away lent their cells to the new ones
    EXPECT_EQ(table->cellForRow({0, 12})->textLabel()->text(), "Camera 12");
}

// The row's cell on the screen: the table in a window, laid out.
class TableOnScreenTest : public TableViewTest {
protected:
    // The table is placed in a window and laid out so that cells have window positions for the
    // touch helpers.
    void SetUp() override {
        TableViewTest::SetUp();
        window->addSubview(table);
        table->layoutIfNeeded();
    }

    // The button of a revealed action or menu entry that shows this title.
    static std::shared_ptr<Button> buttonTitled(const std::vector<std::shared_ptr<Button>>& buttons,
                                                const std::string& title) {
        for (const auto& button : buttons) {
            if (button->title() == title) return button;
            for (const auto& child : button->subviews()) {
                auto label = std::dynamic_pointer_cast<Label>(child);
                if (label && label->text() == title) return button;
            }
        }
        return nullptr;
    }

    std::shared_ptr<Button> revealedAction(int row, const std::string& title) const {
        auto cell = table->cellForRow({0, row});
        // A row with no cell, or with no revealed actions, has no button.
        if (!cell || !cell->swipeActionsView()) return nullptr;
        return buttonTitled(cell->swipeActionsView()->buttons(), title);
    }

    std::shared_ptr<Window> window = std::make_shared<Window>(Rect{0, 0, 320, 300});
};

TEST_F(TableOnScreenTest, ASwipeToTheLeftRevealsDeleteAndATapOnItDeletesTheRow) {
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 1}), 120));
    EXPECT_EQ(table->rowShowingActions(), (IndexPath{0, 1}));
    auto remove = revealedAction(1, "Delete");
    ASSERT_TRUE(remove);
    // The tap goes through commitEditingStyle, so row 1 then holds Camera 2 and the open row
    // closes.
    EXPECT_TRUE(screen_look::tapOn(*remove));
    EXPECT_EQ(cameras->names.size(), 19u);
    EXPECT_EQ(cameras->names[1], "Camera 2");
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel()->text(), "Camera 2");
    EXPECT_FALSE(table->rowShowingActions());
    EXPECT_TRUE(cameras->selected.empty()) << "a swipe is no tap";
}

// The list changes under a selected row and an open one: both stay with their cameras, and the
// open row closes when its camera is gone.
TEST_F(TableOnScreenTest, TheSelectionAndAnOpenRowFollowTheirItemsThroughAReload) {
    // Selects Camera 1 and opens the actions on Camera 3.
    ASSERT_TRUE(press(table->cellForRow({0, 1})));
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 3}), 120));
    ASSERT_TRUE(revealedAction(3, "Delete"));

    // Inserting "New" at the front shifts both items down one row. The reload moves the selection
    // to row 2 and the open actions to row 4, since both follow the camera names.
    cameras->names.insert(cameras->names.begin(), "New");
    table->reloadData();
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());
    EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());
    EXPECT_EQ(table->rowShowingActions(), (IndexPath{0, 4}));
    EXPECT_FALSE(revealedAction(3, "Delete"));
    auto remove = revealedAction(4, "Delete");
    ASSERT_TRUE(remove);
    EXPECT_TRUE(screen_look::tapOn(*remove));
    // Deleting at row 4 removes Camera 3, taking 21 rows back down to 20.
    EXPECT_EQ(std::count(cameras->names.begin(), cameras->names.end(), "Camera 3"), 0);
    EXPECT_EQ(cameras->names.size(), 20u);

    // Row 2 now holds Camera 1. Removing it from the model and reloading closes the open row.
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 2}), 120));
    cameras->names.erase(cameras->names.begin() + 2);
    table->reloadData();
    EXPECT_FALSE(table->rowShowingActions()) << "the open row's camera is gone";
    for (int row = 0; row < 5; ++row) EXPECT_FALSE(revealedAction(row, "Delete")) << row;
}

TEST_F(TableOnScreenTest, AShortSwipeClosesAgainAndATouchElsewhereClosesAnOpenRowWithoutTapping) {
    // A 20-point swipe shows less than half of the button, so the row snaps back to offset 0.
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 2}), 20));
    EXPECT_FALSE(table->rowShowingActions()) << "less than half of the button showed";
    EXPECT_EQ(table->cellForRow({0, 2})->swipeOffset(), 0);

    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 2}), 120));
    ASSERT_TRUE(table->rowShowingActions());
    // A touch on another row only closes the open row. It does not select that row.
    ASSERT_TRUE(press(table->cellForRow({0, 4})));
    EXPECT_FALSE(table->rowShowingActions());
    EXPECT_TRUE(cameras->selected.empty()) << "the touch only closed the open row";
    EXPECT_EQ(cameras->names.size(), 20u);

    cameras->lastRowLocked = true;
    // Scrolls to the bottom, 936 - 300 = 636, so that row 19 has a cell.
    table->setContentOffset({0, table->contentSize().height - 300});
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 19}), 120));
    EXPECT_FALSE(table->rowShowingActions()) << "a row that may not be edited has nothing to reveal";

    // A list whose data source deletes nothing offers no delete button.
    class ReadOnly : public TableViewDataSource {
        int numberOfRows(TableView&, int) override { return 3; }
        std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath) override {
            return table.dequeueReusableCell("camera");
        }
    };
    auto readOnly = std::make_shared<ReadOnly>();
    table->setDataSource(readOnly);
    table->setContentOffset({0, 0});
    table->reloadData();
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 1}), 120));
    EXPECT_FALSE(table->rowShowingActions());
    table->setEditing(true);
    EXPECT_EQ(table->cellForRow({0, 1})->deleteControl(), nullptr);
}

TEST_F(TableOnScreenTest, ASwipeAcrossMostOfTheRowRunsTheFirstActionWhenAllowed) {
    // 150 points is an ordinary reveal and not a full swipe, so closing the row leaves the cameras
    // unchanged.
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 1}), 150));
    table->closeRowActions();
    EXPECT_EQ(cameras->names.size(), 20u) << "150 of 320 points is no full swipe";
    const Point centre = centreIn(*window, *table->cellForRow({0, 1}));
    // A slide of 0.7*320 = 224 points counts as a full swipe and runs the first action, the
    // table's own delete.
    ASSERT_TRUE(slide(*table->cellForRow({0, 1}), {centre.x - 0.7 * 320, centre.y}));
    EXPECT_EQ(cameras->names.size(), 19u);
    EXPECT_EQ(cameras->names[1], "Camera 2");
}

TEST_F(TableOnScreenTest, TheDelegatesActionsAreRevealedInOrderAndRunAfterTheRowCloses) {
    std::vector<std::string> ran;
    auto delegate = std::make_shared<ActionsDelegate>();
    // Delete is listed first, then Share. The false second value goes with the later expectation
    // that a 250-point swipe runs no action. Share records whether the row was still open when it
    // ran.
    delegate->swipe = RowActionsConfiguration{{{.title = "Delete", .style = RowAction::Style::destructive,
                                                .handler = [&] { ran.push_back("delete"); }},
                                               {.title = "Share", .handler = [&] {
                                                    ran.push_back(table->rowShowingActions() ? "share, open" : "share");
                                                }}},
                                              false};
    table->setTableDelegate(delegate);
    ASSERT_TRUE(swipeLeft(*table->cellForRow({0, 3}), 250));
    auto actions = table->cellForRow({0, 3})->swipeActionsView();
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->buttons().size(), 2u);
    screen_look::keepPicture(*window, "table-swipe-actions");
    // Delete's left edge lies left of Share's.
    EXPECT_LT(actions->buttons()[0]->convertPoint({0, 0}, window.get()).x,
              actions->buttons()[1]->convertPoint({0, 0}, window.get()).x)
        << "Delete stands first";
    EXPECT_TRUE(ran.empty()) << "no full swipe for these actions";
    EXPECT_TRUE(screen_look::tapOn(*revealedAction(3, "Share")));
    // "share" rather than "share, open" shows the row closed before the handler ran.
    EXPECT_EQ(ran, std::vector<std::string>{"share"});
    EXPECT_EQ(cameras->names.size(), 20u) << "the delegate's actions replace the table's own delete";
}

TEST_F(TableOnScreenTest, AFingerHeldHalfASecondOpensTheMenuAndAnEntryRunsAfterItCloses) {
    std::vector<std::string> ran;
    auto delegate = std::make_shared<ActionsDelegate>();
    delegate->menu = RowActionsConfiguration{{{.title = "Play", .systemImage = "play.fill",
                                               .handler = [&] {
                                                   // Records whether the menu was still showing when
                                                   // Play ran.
                                                   ran.push_back(table->shownContextMenu() ? "play, menu open" : "play");
                                               }},
                                              {.title = "Delete", .style = RowAction::Style::destructive,
                                               .systemImage = "trash", .handler = [&] { ran.push_back("delete"); }}}};
    table->setTableDelegate(delegate);

    // 0.4 seconds is short of the half-second hold, so this counts as a tap and selects row 2.
    ASSERT_TRUE(holdDown(*table->cellForRow({0, 2}), 0.4));
    EXPECT_EQ(table->shownContextMenu(), nullptr) << "0.4 s is a tap";
    EXPECT_EQ(delegate->selected, (std::vector<IndexPath>{{0, 2}}));

    ASSERT_TRUE(holdDown(*table->cellForRow({0, 2}), 0.5));
    auto menu = table->shownContextMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(delegate->menuRows, (std::vector<IndexPath>{{0, 2}}));
    // The lift that ends a long press adds no selection.
    EXPECT_EQ(delegate->selected.size(), 1u) << "the lift after a long press taps nothing";
    EXPECT_TRUE(screen_look::isVisible(*menu->card()));
    screen_look::keepPicture(*window, "table-context-menu");
    auto play = buttonTitled(menu->entryButtons(), "Play");
    ASSERT_TRUE(play);
    EXPECT_TRUE(screen_look::tapOn(*play));
    // "play" shows the menu closed before the entry's handler ran.
    EXPECT_EQ(ran, std::vector<std::string>{"play"});
    EXPECT_EQ(table->shownContextMenu(), nullptr);

    // A tap beside the menu only closes it.
    ASSERT_TRUE(holdDown(*table->cellForRow({0, 2}), 1));
    ASSERT_TRUE(table->shownContextMenu());
    TouchSequence beside(window);
    // (5,5) lies outside the menu card, so the touch only dismisses the menu.
    ASSERT_TRUE(beside.begin({5, 5}));
    beside.end();
    EXPECT_EQ(table->shownContextMenu(), nullptr);
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_EQ(delegate->selected.size(), 1u);

    // So does Escape.
    ASSERT_TRUE(holdDown(*table->cellForRow({0, 2}), 1));
    ASSERT_TRUE(table->shownContextMenu());
    // Escape dismisses the menu, and the call returns true.
    EXPECT_TRUE(window->pressEscape());
    EXPECT_EQ(table->shownContextMenu(), nullptr);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(TableOnScreenTest, AFingerThatMovesOpensNoMenuAndADragUpOrDownScrolls) {
    auto delegate = std::make_shared<ActionsDelegate>();
    delegate->menu = RowActionsConfiguration{{{.title = "Play"}}};
    table->setTableDelegate(delegate);
    const Point start = centreIn(*window, *table->cellForRow({0, 3}));
    TouchSequence finger(window);
    ASSERT_TRUE(finger.begin(start));
    finger.move({start.x, start.y - 30});
    finger.move({start.x, start.y - 60});
    // The finger moved 60 points before the hold could count, so even after 1 second no menu
    // opens, no row is selected and the list scrolls 60 points.
    loop().advance(1);
    finger.end();
    EXPECT_EQ(table->shownContextMenu(), nullptr);
    EXPECT_TRUE(delegate->menuRows.empty());
    EXPECT_TRUE(delegate->selected.empty());
    EXPECT_EQ(table->contentOffset().y, 60);

    TouchSequence down(window);
    ASSERT_TRUE(down.begin(start));
    // Dragging 200 points down from offset 60 would reach -140, but the offset is held at 0.
    down.move({start.x, start.y + 200});
    down.end();
    EXPECT_EQ(table->contentOffset().y, 0) << "kept inside the content";

    // The row the finger went down on scrolls out of sight and the list still follows the finger.
    ASSERT_TRUE(slide(*table->cellForRow({0, 1}), {start.x, -400}));
    EXPECT_EQ(table->contentOffset().y, 100 + 22 + 400);
    EXPECT_EQ(table->cellForRow({0, 1}), nullptr) << "its cell went back to the pool after the lift";
}

TEST_F(TableOnScreenTest, EditingModeShowsADeleteControlOnRowsThatMayBeDeletedAndItsConfirmationDeletes) {
    // Three rows with the last one locked, so only rows 0 and 1 get delete controls.
    cameras->lastRowLocked = true;
    cameras->names.resize(3);
    table->reloadData();
    table->setEditing(true);
    ASSERT_TRUE(table->cellForRow({0, 0})->deleteControl());
    EXPECT_EQ(table->cellForRow({0, 2})->deleteControl(), nullptr) << "the locked row";
    EXPECT_TRUE(screen_look::isVisible(*table->cellForRow({0, 0})->deleteControl()));

    // Pressing the control only reveals a Delete confirmation on that row.
    ASSERT_TRUE(press(table->cellForRow({0, 1})->deleteControl()));
    EXPECT_EQ(cameras->names.size(), 3u) << "the control only asks for confirmation";
    auto confirm = revealedAction(1, "Delete");
    ASSERT_TRUE(confirm);
    screen_look::keepPicture(*window, "table-editing-delete-confirmation");
    EXPECT_TRUE(screen_look::isSeenAndReadable(*confirm));
    EXPECT_TRUE(screen_look::tapOn(*confirm));
    // The confirmation deletes Camera 1 through the data source.
    EXPECT_EQ(cameras->names, (std::vector<std::string>{"Camera 0", "Camera 2"}));
    EXPECT_TRUE(table->cellForRow({0, 0})->deleteControl()) << "still editing";
    // While editing, tapping a row does not reach didSelectRow.
    ASSERT_TRUE(press(table->cellForRow({0, 1})));
    EXPECT_TRUE(cameras->selected.empty()) << "a tap in editing mode selects nothing";

    table->setEditing(false);
    EXPECT_EQ(table->cellForRow({0, 0})->deleteControl(), nullptr);
}

TEST_F(TableViewTest, ATapSelectsTheRowAndTellsTheDelegate) {
    EXPECT_TRUE(table->tapRow({0, 3}));
    EXPECT_EQ(cameras->selected, (std::vector<IndexPath>{{0, 3}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    table->deselectRow({0, 3});
    EXPECT_FALSE(table->cellForRow({0, 3})->isSelected());
    // A row past the end cannot be tapped. Once selection is disallowed, tapping returns false and
    // the delegate is not told.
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
    // A real finger down and up at the cell's centre selects row 2.
    ASSERT_TRUE(tapCentre(window, *cell));
    EXPECT_EQ(cameras->selected, (std::vector<IndexPath>{{0, 2}}));

    // Lifted over another row, or cancelled: no tap.
    const Point centre = centreIn(*window, *cell);
    TouchSequence slid(window);
    ASSERT_TRUE(slid.begin(centre));
    // A touch that lifts over row 4, or one that is cancelled, selects nothing.
    slid.end(centreIn(*window, *table->cellForRow({0, 4})));
    TouchSequence cancelled(window);
    ASSERT_TRUE(cancelled.begin(centre));
    cancelled.cancel();
    EXPECT_EQ(cameras->selected.size(), 1u);
}

}  // namespace
}  // namespace ui
