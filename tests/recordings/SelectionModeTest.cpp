/*
 * Drives the recordings screen's selection mode through its UI. A long-press menu entry enters the
 * mode, row taps toggle selection circles and the Download count, and Select All also reaches rows
 * that are off screen. Download then runs a batch that fetches each file over the fixture's
 * scripted HTTP and saves it to Photos behind a progress overlay. Tests script replies per file
 * name, with delays measured on the loop's manual clock, then advance that clock and poll with
 * waitFor until the batch ends or settles. keepPhotosBusy blocks the photo library's queue, so a
 * test can act while downloaded files wait for Photos.
 */
#include <future>

#include "core/QZHUD.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "platform/system/PhotoLibrary.h"
#include "tests/support/PicturesFolder.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "recordings/RecordingsBatchSave.h"
#include "tests/recordings/RecordingsScreenFixture.h"
#include "tests/support/SmallMedia.h"
#include "tests/support/Press.h"

using testmedia::smallMovie;

// Adds helpers over the recordings screen fixture that read selection marks, the progress overlay
// and the batch queue; screen, window and http come from that fixture.
class SelectionModeTest : public RecordingsScreenTest {
public:
    // Selection mode through the row's menu entry "Select", opened by a long press.
    void selectThroughMenu(int row) { chooseFromMenu(row, text("recorded_videos.select")); }
    // A row counts as chosen only when its cell holds the selection circle subview and that circle
    // is painted white; a row with no visible cell, such as one scrolled off screen, reads as not
    // filled.
    bool circleFilled(int row) const {
        auto cell = cellAt(row);
        auto circle = cell ? cell->contentView()->viewWithTag(MyVideos::kSelectionCircleTag) : nullptr;
        return circle && circle->backgroundColor() == ui::Color::white();
    }
    // Looked up afresh on the window at each call, so an empty pointer means no overlay is shown
    // at that moment.
    std::shared_ptr<ProgressOverlay> overlay() const { return ProgressOverlay::forView(*window); }
    std::string downloadTitle() const { return screen->downloadItem()->title(); }
    // Counts every request whose URL contains .mp4, so it counts items that were started,
    // including those that later fail.
    size_t fileRequests() const { return http->requestsTo(".mp4").size(); }
    // A cancelled batch can keep its queue object after the overlay is gone, which is why the
    // cancel tests use batchSettled instead.
    bool batchOver() const { return !screen->batchQueue() && !busyOverlayShown(); }
    // Every item the batch started has given back its slot: it can start nothing more by itself.
    bool batchSettled() const { return screen->batchQueue() && screen->batchQueue()->runningItems() == 0; }
    // Photos is busy: its queue holds every save until the promise is kept.
    static std::promise<void> keepPhotosBusy() {
        // The promise is handed back to the test, which releases every blocked save with
        // set_value.
        std::promise<void> free;
        sys::PhotoLibrary::shared().requestAuthorization(
            sys::PhotoAccessLevel::readWrite,
            [busy = free.get_future().share()](sys::PhotoAuthorizationStatus) { busy.wait(); });
        // If the promise were destroyed without set_value, wait() would still return because the
        // state becomes ready with a broken_promise error, so the queue does not block forever.
        return free;
    }
};

// Row 1 is chosen through the menu, so entering the mode already selects it and the title reads 1
// before any tap.
TEST_F(SelectionModeTest, TheDownloadButtonCountsTheSelectedRows) {
    openFolderWith(5);
    EXPECT_TRUE(screen->selectToolbar()->isHidden());
    selectThroughMenu(1);
    ASSERT_TRUE(screen->inSelectMode());
    EXPECT_FALSE(screen->selectToolbar()->isHidden());
    EXPECT_TRUE(circleFilled(1));
    EXPECT_FALSE(circleFilled(0));
    EXPECT_EQ(downloadTitle(), "Download (1)");

    // cellForRow takes section then row; in selection mode a tap toggles the row instead of
    // opening an action sheet.
    press(screen->mainTable()->cellForRow({0, 0}));
    press(screen->mainTable()->cellForRow({0, 3}));
    EXPECT_EQ(downloadTitle(), "Download (3)");
    EXPECT_TRUE(screen->downloadItem()->isEnabled());
    EXPECT_TRUE(circleFilled(0) && circleFilled(1) && circleFilled(3));
    // settle lets any deferred presentation appear before the check that none did.
    settle();
    EXPECT_FALSE(presented()) << "a tap in selection mode opens no action sheet";

    // Tapping the three chosen rows again clears them all: the count drops to 0 and Download is
    // disabled.
    for (int row : {0, 1, 3}) press(screen->mainTable()->cellForRow({0, row}));
    EXPECT_EQ(downloadTitle(), "Download (0)");
    EXPECT_FALSE(screen->downloadItem()->isEnabled());
    EXPECT_FALSE(circleFilled(1));
    // Toggling a row off must also drop the table's own highlight, not just the circle.
    for (int row : {0, 1, 3}) EXPECT_FALSE(cellAt(row)->isSelected()) << "row " << row << " keeps no highlight";

    // One row is chosen before Done, so the exit is checked while a selection is live.
    press(screen->mainTable()->cellForRow({0, 2}));
    ASSERT_TRUE(circleFilled(2));
    press(screen->doneItem());
    EXPECT_FALSE(screen->inSelectMode());
    EXPECT_TRUE(screen->selectToolbar()->isHidden());
    // Leaving the mode removes the circle view from the cells altogether.
    EXPECT_FALSE(cellAt(0)->contentView()->viewWithTag(MyVideos::kSelectionCircleTag));
    EXPECT_FALSE(screen->mainTable()->indexPathForSelectedRow()) << "the mode's end leaves no row highlighted";
    for (int row = 0; row < 5; ++row) EXPECT_FALSE(cellAt(row)->isSelected()) << "row " << row;
}

// Twelve rows exceed the screen, so Select All must select by index path rather than by visible
// cells; row 11 has no cell until it is scrolled to, and the newly made cell must draw its circle
// filled.
TEST_F(SelectionModeTest, SelectAllTakesRowsThatAreNotOnScreen) {
    openFolderWith(12);
    selectThroughMenu(0);
    press(screen->selectAllItem());
    EXPECT_EQ(screen->indexPathsForSelectedRows().size(), 12u);
    EXPECT_EQ(downloadTitle(), "Download (12)");
    EXPECT_FALSE(cellAt(11)) << "the last row is off screen";
    screen->mainTable()->scrollToRow({0, 11});
    EXPECT_TRUE(circleFilled(11));
}

TEST_F(SelectionModeTest, ABatchWithAFailedItemSavesTheRestAndSaysHowMany) {
    openFolderWith(5);
    // The first two answer a second later, so the start can be looked at.
    fileReplies(nameOf(1), smallMovie(1), 1);
    // Item 2 fails after one second, while items 3 to 5 answer at once.
    fileFails(nameOf(2), 1);
    for (int n : {3, 4, 5}) fileReplies(nameOf(n), smallMovie(n));
    selectThroughMenu(0);
    press(screen->selectAllItem());
    press(screen->downloadItem());
    // runUntilIdle runs the work that is due without moving the clock, so the overlay still reads
    // 0 of 5 while items 1 and 2 are held.
    loop().runUntilIdle();
    ASSERT_TRUE(overlay());
    EXPECT_EQ(overlay()->label()->text(), "Downloading 0 of 5");
    EXPECT_EQ(overlay()->mode(), ProgressOverlay::Mode::roundProgress);
    // One second of clock releases both delayed answers; everything after that runs inside
    // waitFor.
    loop().advance(1);

    // Every report moves the progress on by one fifth.
    std::vector<double> fractions;
    ASSERT_TRUE(waitFor([&] {
        // A progress value is recorded only when it differs from the last one seen, so fractions
        // holds distinct steps, which the strict rise checked at the end depends on.
        if (auto shown = overlay(); shown && (fractions.empty() || shown->progress() != fractions.back())) {
            fractions.push_back(shown->progress());
        }
        return batchOver();
    }));
    // Four of five: the failed item counts as not saved, but it does not stop the items after it.
    EXPECT_TRUE(showsText(savedToPhotos("Saved 4 of 5 videos to Photos")));
    EXPECT_FALSE(screen->inSelectMode());
    EXPECT_EQ(photoContents().size(), 4u);
    // Only saved items get a downloaded mark, so item 2 is absent.
    EXPECT_EQ(screen->downloadedFilenames(),
              (std::set<std::string>{nameOf(1), nameOf(3), nameOf(4), nameOf(5)}));
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GT(fractions[i], fractions[i - 1]);
}

// Every file answers after one second, so items finish only when the test moves the clock.
TEST_F(SelectionModeTest, NoMoreThanTwoItemsRunAtOnce) {
    openFolderWith(6);
    for (int n = 1; n <= 6; ++n) fileReplies(nameOf(n), smallMovie(n), 1);
    selectThroughMenu(0);
    press(screen->selectAllItem());
    press(screen->downloadItem());
    loop().runUntilIdle();
    // With six rows selected, only two requests go out at the start.
    EXPECT_EQ(fileRequests(), 2u);

    // Each second of clock finishes the running pair and lets the next pair start: 2, then 4, then
    // 6 requests.
    for (size_t started : {4u, 6u}) {
        loop().advance(1);
        ASSERT_TRUE(waitFor([&] { return fileRequests() == started; }));
        // A new item starts only once an earlier one has been saved.
        EXPECT_GE(photoContents().size(), started - 2);
        // Running until idle again shows that no third item slipped in beside the pair.
        loop().runUntilIdle();
        EXPECT_EQ(fileRequests(), started);
    }
    loop().advance(1);
    ASSERT_TRUE(waitFor([&] { return batchOver(); }));
    EXPECT_TRUE(showsText(savedToPhotos("Saved 6 of 6 videos to Photos")));
    const auto requested = http->requestsTo(".mp4");
    // The n-th .mp4 request names item n, so items start in list order.
    for (int n = 1; n <= 6; ++n) EXPECT_NE(requested[n - 1].url.find(nameOf(n)), std::string::npos) << "list order";
}

TEST_F(SelectionModeTest, CancellingStopsTheBatchAndKeepsWhatWasSaved) {
    openFolderWith(5);
    fileReplies(nameOf(1), smallMovie(1));
    fileReplies(nameOf(2), smallMovie(2));
    // Items 1 and 2 answer at once and items 3 to 5 after ten seconds, so the wait below ends with
    // two saved and items 3 and 4 in flight.
    for (int n : {3, 4, 5}) fileReplies(nameOf(n), smallMovie(n), 10);
    selectThroughMenu(0);
    press(screen->selectAllItem());
    press(screen->downloadItem());
    ASSERT_TRUE(waitFor([&] { return screen->downloadedFilenames().size() == 2 && fileRequests() == 4; }));

    ASSERT_TRUE(overlay());
    // The overlay's button cancels: the overlay goes and the mode ends at once, before the items
    // in flight finish.
    press(overlay()->button());
    EXPECT_FALSE(busyOverlayShown());
    EXPECT_TRUE(showsText("Download cancelled"));
    EXPECT_FALSE(screen->inSelectMode());

    // Releasing the held answers lets items 3 and 4 finish after the cancel; they must not be
    // saved and must not free a slot for item 5.
    loop().advance(10);
    ASSERT_TRUE(waitFor([&] { return batchSettled(); }));
    loop().runUntilIdle();
    EXPECT_EQ(fileRequests(), 4u) << "the fifth item never starts";
    EXPECT_EQ(photoContents().size(), 2u);
    EXPECT_EQ(screen->downloadedFilenames(), (std::set<std::string>{nameOf(1), nameOf(2)}));
    // A cancelled batch shows no summary.
    EXPECT_FALSE(showsText(savedToPhotos("Saved 2 of 5 videos to Photos")));
}

TEST_F(SelectionModeTest, RefusedPhotoAccessKeepsTheSelectionAndSaysWhy) {
    // Add-only access is preset to denied before the screen opens.
    sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly,
                                                       sys::PhotoAuthorizationStatus::denied);
    openFolderWith(3);
    selectThroughMenu(0);
    // Rows 0 and 2 are now selected.
    press(screen->mainTable()->cellForRow({0, 2}));
    press(screen->downloadItem());
    settle();
    // Download presents the permission primer; pressing its secondary button leads to the Settings
    // hint, and the selection stays for another try without any file being requested.
    auto primer = std::dynamic_pointer_cast<QZPrimerScreen>(presented());
    ASSERT_TRUE(primer);
    ASSERT_TRUE(press(primer->secondaryButton()));
    settle();
    EXPECT_TRUE(showsText("Allow Photos access in Settings to save videos"));
    EXPECT_TRUE(screen->inSelectMode());
    EXPECT_EQ(screen->indexPathsForSelectedRows().size(), 2u);
    EXPECT_EQ(fileRequests(), 0u);
}

TEST_F(SelectionModeTest, ErrorPagesAndBodiesThatAreNoMovieCountAsNotSaved) {
    openFolderWith(3);
    // Item 1 gets a 404 error page and item 2 an HTML body in place of a movie; both count as not
    // saved.
    fileAnswersWithErrorPage(nameOf(1), 404);
    fileReplies(nameOf(2), "<html><body>Moved</body></html>");
    fileReplies(nameOf(3), smallMovie(3));
    selectThroughMenu(0);
    press(screen->selectAllItem());
    press(screen->downloadItem());
    loop().runUntilIdle();
    ASSERT_TRUE(overlay());
    ASSERT_TRUE(waitFor([&] { return batchOver(); }));
    EXPECT_TRUE(showsText(savedToPhotos("Saved 1 of 3 videos to Photos")));
    EXPECT_EQ(photoContents(), std::vector<std::string>{smallMovie(3)});
    EXPECT_EQ(screen->downloadedFilenames(), std::set<std::string>{nameOf(3)});
    // No copies are left waiting for a save, including any made for the two failed items.
    EXPECT_EQ(pendingSaveCopies(), 0u);
}

TEST_F(SelectionModeTest, TwoItemsOfOneNameAreBothSaved) {
    // Two rows share one file name; the count of 2 below shows that each download keeps its own
    // copy while Photos is held.
    openFolderWithItems({recording(nameOf(1)), recording(nameOf(1))});
    fileReplies(nameOf(1), smallMovie(1));
    auto photosFree = keepPhotosBusy();
    selectThroughMenu(0);
    press(screen->selectAllItem());
    press(screen->downloadItem());
    // Both downloads have landed before Photos takes the first.
    ASSERT_TRUE(waitFor([&] { return pendingSaveCopies() == 2; }));
    // Releasing Photos lets both saves run.
    photosFree.set_value();
    ASSERT_TRUE(waitFor([&] { return batchOver(); }));
    EXPECT_TRUE(showsText(savedToPhotos("Saved 2 of 2 videos to Photos")));
    EXPECT_EQ(photoContents(), (std::vector<std::string>{smallMovie(1), smallMovie(1)}));
    EXPECT_EQ(pendingSaveCopies(), 0u);
}

TEST_F(SelectionModeTest, APhotosSaveThatFinishesAfterTheCancelIsInPhotosWithoutAMark) {
    openFolderWith(3);
    for (int n = 1; n <= 3; ++n) fileReplies(nameOf(n), smallMovie(n));
    auto photosFree = keepPhotosBusy();
    selectThroughMenu(0);
    press(screen->selectAllItem());
    press(screen->downloadItem());
    // Both running items have their files and wait for Photos' answer.
    ASSERT_TRUE(waitFor([&] { return pendingSaveCopies() == 2; }));

    press(overlay()->button());
    EXPECT_TRUE(showsText("Download cancelled"));
    photosFree.set_value();
    // Waits until both saves have landed, their copies are gone and no item is still running.
    ASSERT_TRUE(waitFor([&] { return photoContents().size() == 2 && pendingSaveCopies() == 0 && batchSettled(); }));
    loop().runUntilIdle();

    EXPECT_EQ(photoContents(), (std::vector<std::string>{smallMovie(1), smallMovie(2)}));
    // Saves that finish after the cancel land in Photos but get no downloaded mark.
    EXPECT_TRUE(screen->downloadedFilenames().empty()) << "saved after the cancel: no mark";
    EXPECT_FALSE(showsText(savedToPhotos("Saved 2 of 3 videos to Photos")));
    EXPECT_EQ(fileRequests(), 2u) << "the third item never starts";
}
