/*
 * Drives the recorded-videos screen through scripted replies to the video list endpoint.
 * Recordings are grouped into folders keyed by camera code, shown one row per folder. Opening a
 * folder lists its recordings. Back steps out of selection mode, then the folder, then the screen.
 * The tests cover how folder keys and titles are chosen, how a refetch on appearance keeps or
 * closes the open folder, and how unreadable and failed replies differ. They also cover how
 * watched and downloaded marks are drawn and read back by a new screen.
 */
#include "recordings/MyVideos.h"

#include <filesystem>
#include <fstream>

#include "core/QZUserSettingsManager.h"
#include "platform/base/Paths.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "recordings/EventLogCell.h"
#include "tests/recordings/RecordingsFixture.h"
#include "tests/support/Press.h"

using nlohmann::json;

namespace {

constexpr const char* kList = "get_videos_list.php";

// code and title are left out of the item when null, so tests can send items without them or with
// values that are not text.
json recording(const std::string& filename, const json& code = nullptr, const json& title = nullptr,
               const std::string& created = "2024-05-10 12:34:56") {
    json item{{"filename", filename}, {"created", created}};
    if (!code.is_null()) item["code"] = code;
    if (!title.is_null()) item["title"] = title;
    return item;
}

}  // namespace

class MyVideosTest : public RecordingsTest {
public:
    // A new screen pushed onto the stack with the list reply.
    std::shared_ptr<MyVideos> openWith(const std::vector<json>& items) {
        replyWithItems(kList, items);
        screen = std::make_shared<MyVideos>();
        push(screen);
        return screen;
    }
    // Appears again (the pushed screen goes and comes back), answered by the reply.
    void refreshWith(const std::vector<json>& items) {
        // Calling viewWillAppear directly on the same screen starts the refetch without pushing a
        // new one.
        replyWithItems(kList, items);
        screen->viewWillAppear(false);
        loop().runUntilIdle();
    }

    std::vector<std::string> folderKeys() const { return screen->qzSectionCodes(); }
    // at throws for a folder index past the end, which fails the test instead of reading out of
    // range.
    std::vector<std::string> filenamesOf(size_t folder) const {
        std::vector<std::string> names;
        for (const auto& item : screen->qzSectionItems().at(folder)) names.push_back(item.filename);
        return names;
    }
    std::shared_ptr<ui::TableViewCell> row(int index) const {
        screen->mainTable()->layoutIfNeeded();
        return screen->mainTable()->cellForRow({0, index});
    }
    // A person's road into selection mode: the recording row's menu and its Select.
    void selectThroughMenu(int index) { chooseFromMenu(*screen->mainTable(), index, text("recorded_videos.select")); }
    std::shared_ptr<EventLogCell> recordingRow(int index) const {
        return std::dynamic_pointer_cast<EventLogCell>(row(index));
    }
    // The dot is looked up by tag in the cell's content view; a missing view and a hidden one both
    // count as no dot.
    static bool showsDot(const EventLogCell& cell) {
        auto dot = cell.contentView()->viewWithTag(MyVideos::kDownloadDotTag);
        return dot && !dot->isHidden();
    }

    std::shared_ptr<MyVideos> screen;
};

TEST_F(MyVideosTest, FetchesTheListForTheSignedInUserBehindTheBusyOverlay) {
    // Delayed by a second so the overlay can be seen while the request is open.
    http->respond(kList, {.body = json{{"data", json::array()}}.dump(), .delay = 1}, 1);
    screen = std::make_shared<MyVideos>();
    push(screen);
    EXPECT_TRUE(busyOverlayShown());

    const auto requests = http->requestsTo(kList);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path(), std::string(kApiBase) + "/get_videos_list.php");
    EXPECT_EQ(requests[0].query().at("user_id"), kUserId);
    EXPECT_EQ(requests[0].query().at("token"), QZUserSettingsManager::sharedInstance().makeToken());

    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_FALSE(busyOverlayShown());
}

TEST_F(MyVideosTest, GroupsRecordingsIntoFoldersInTheOrderOfTheirFirstRecording) {
    // The second item has no code; its file name prefix A2B3C4D5 puts it in the first folder.
    // Folders follow the order in which their first recording arrives, and a folder's recordings
    // keep reply order.
    openWith({recording("a.mp4", "A2B3C4D5"), recording("A2B3C4D5_20240510123456.mp4"),
              recording("q.mp4", "Q7R8S9T2"), recording("b.mp4", "A2B3C4D5")});

    EXPECT_EQ(folderKeys(), (std::vector<std::string>{"A2B3C4D5", "Q7R8S9T2"}));
    EXPECT_EQ(filenamesOf(0), (std::vector<std::string>{"a.mp4", "A2B3C4D5_20240510123456.mp4", "b.mp4"}));
    EXPECT_EQ(filenamesOf(1), (std::vector<std::string>{"q.mp4"}));
    // At folder level the table has one row per folder, with the code as text and the recording
    // count as detail.
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 2);
    EXPECT_EQ(row(0)->textLabel()->text(), "A2B3C4D5");
    EXPECT_EQ(row(0)->detailTextLabel()->text(), "Videos: 3");
    EXPECT_EQ(row(1)->detailTextLabel()->text(), "Videos: 1");
    EXPECT_EQ(row(0)->accessoryType(), ui::CellAccessory::disclosureIndicator);
    EXPECT_TRUE(screen->placeholderView()->isHidden());
    EXPECT_EQ(screen->titleLabel()->text(), text("recorded_videos.title"));
}

TEST_F(MyVideosTest, RecordingsWithoutCodeTakeTheirFolderFromALongEnoughFileNamePrefix) {
    // Trace: cam_1 has a three-letter prefix, abcde_1 five and _x none. video.mp4 and the empty
    // name have no underscore, and the item without filename reads as an empty name. All of these
    // go to the dash folder. clip12 has six characters and gets a folder of its own. The dash
    // folder comes first because cam_1.mp4 comes first.
    openWith({recording("cam_1.mp4"), recording("clip12_x.mp4"), recording("video.mp4"), recording(""),
              recording("abcde_1.mp4"), recording("_x.mp4"), json{{"created", "2024-05-10 12:00:00"}}});
    EXPECT_EQ(folderKeys(), (std::vector<std::string>{"\u2014", "clip12"}));
    EXPECT_EQ(filenamesOf(0), (std::vector<std::string>{"cam_1.mp4", "video.mp4", "", "abcde_1.mp4", "_x.mp4", ""}));
}

TEST_F(MyVideosTest, AFolderTakesItsTitleFromItsFirstRecording) {
    // AAAA1111 takes Kitchen from its first item, not Hall. BBBB2222's first item has no title, so
    // the code stands in though a later item says Garden. Two folders may share a title. The last
    // item has no usable code and no underscore, so it lands in the dash folder with an empty
    // camera title.
    openWith({recording("1.mp4", "AAAA1111", "Kitchen"), recording("2.mp4", "AAAA1111", "Hall"),
              recording("3.mp4", "BBBB2222"), recording("4.mp4", "BBBB2222", "Garden"),
              recording("5.mp4", "CCCC3333", "Kitchen"),
              // Values that are not texts are left out.
              recording("6.mp4", 12345678, json::array({"x"}))});
    EXPECT_EQ(screen->qzSectionTitles(), (std::vector<std::string>{"Kitchen", "BBBB2222", "Kitchen", "\u2014"}));
    EXPECT_EQ(folderKeys(), (std::vector<std::string>{"AAAA1111", "BBBB2222", "CCCC3333", "\u2014"}));
    EXPECT_TRUE(screen->dataArray().back().camTitle.empty());
}

TEST_F(MyVideosTest, OpeningAFolderShowsItsRecordingsUnderItsTitle) {
    useZone("UTC-1");
    openWith({recording("k1.mp4", "AAAA1111", "Kitchen", "2024-12-30 23:30:00"), recording("h.mp4", "BBBB2222"),
              recording("k2.mp4", "AAAA1111")});
    // Pressing the first folder row opens AAAA1111; qzInFolderMode being false means a folder is
    // open, not the folder list.
    ASSERT_TRUE(press(screen->mainTable()->cellForRow({0, 0})));

    EXPECT_FALSE(screen->qzInFolderMode());
    EXPECT_EQ(screen->qzOpenCode(), "AAAA1111");
    EXPECT_EQ(screen->titleLabel()->text(), "Kitchen");
    EXPECT_FALSE(screen->mainTable()->indexPathForSelectedRow());
    ASSERT_EQ(screen->mainTable()->numberOfRows(0), 2);
    auto first = recordingRow(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->reuseIdentifier(), "VideosCell");
    EXPECT_EQ(first->typeLabel()->text(), "k1.mp4");
    EXPECT_EQ(first->dateLabel()->text(), "23:30 30.12.2024");
    EXPECT_EQ(recordingRow(1)->typeLabel()->text(), "k2.mp4");
    // qzModelAt indexes the open folder's recordings and gives null past the end.
    EXPECT_EQ(screen->qzModelAt(1)->filename, "k2.mp4");
    EXPECT_FALSE(screen->qzModelAt(2));

    // Indexes outside the folder list change nothing.
    for (int index : {-1, 2}) screen->qzOpenFolderAtIndex(index);
    EXPECT_EQ(screen->qzOpenCode(), "AAAA1111");
}

TEST_F(MyVideosTest, TheBackButtonLeavesTheFolderThenTheScreen) {
    openWith({recording("a.mp4", "AAAA1111")});
    // Opening the folder and entering selection mode lets the three back presses be told apart.
    tapRow(*screen->mainTable(), 0);
    selectThroughMenu(0);

    // The first press only ends selection mode; the folder stays open.
    press(screen->backButtonControl());
    EXPECT_FALSE(screen->inSelectMode());
    EXPECT_FALSE(screen->qzInFolderMode());

    press(screen->backButtonControl());
    EXPECT_TRUE(screen->qzInFolderMode());
    EXPECT_FALSE(screen->qzOpenCode());
    EXPECT_EQ(screen->titleLabel()->text(), text("recorded_videos.title"));
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 1);
    EXPECT_EQ(navigation->topViewController(), screen);

    // The third press leaves the screen, and the clock moves on a second before the stack is
    // checked.
    press(screen->backButtonControl());
    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_EQ(navigation->topViewController(), rootScreen);
}

TEST_F(MyVideosTest, ARefreshKeepsTheOpenFolderByItsCode) {
    openWith({recording("1.mp4", "AAAA1111"), recording("2.mp4", "BBBB2222"), recording("3.mp4", "CCCC3333"),
              recording("4.mp4", "DDDD4444")});
    tapRow(*screen->mainTable(), 3);

    // DDDD4444 was opened at index 3. The refetch puts NEWW0000 in front, so the same folder is
    // found by its code at index 4 and now holds two recordings.
    refreshWith({recording("0.mp4", "NEWW0000"), recording("1.mp4", "AAAA1111"), recording("2.mp4", "BBBB2222"),
                 recording("3.mp4", "CCCC3333"), recording("4.mp4", "DDDD4444"), recording("5.mp4", "DDDD4444")});
    EXPECT_FALSE(screen->qzInFolderMode());
    EXPECT_EQ(screen->qzOpenSectionIndex(), 4);
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 2);
}

TEST_F(MyVideosTest, ARefreshWithoutTheOpenFolderReturnsToTheFolders) {
    openWith({recording("1.mp4", "AAAA1111"), recording("2.mp4", "BBBB2222")});
    tapRow(*screen->mainTable(), 1);
    selectThroughMenu(0);

    // BBBB2222 is gone from the new list, so the screen returns to the folders and selection mode
    // ends too.
    refreshWith({recording("1.mp4", "AAAA1111")});
    EXPECT_TRUE(screen->qzInFolderMode());
    EXPECT_FALSE(screen->qzOpenCode());
    EXPECT_FALSE(screen->inSelectMode());
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 1);
    EXPECT_EQ(screen->titleLabel()->text(), text("recorded_videos.title"));
}

TEST_F(MyVideosTest, AnEmptyOrUnreadableReplyShowsTheEmptyState) {
    openWith({});
    EXPECT_FALSE(screen->placeholderView()->isHidden());
    EXPECT_EQ(screen->placeholderLabel()->text(), text("recorded_videos.placeholder"));
    EXPECT_FALSE(screen->placeholderLabel()->text().empty());
    EXPECT_EQ(screen->titleLabel()->text(), text("recorded_videos.title"));

    // Each round first refetches one recording and opens its folder, so the check shows that an
    // unreadable reply also empties the list and closes the open folder. The bodies are non-JSON
    // text, an object without data, data as an object and a top-level array.
    for (const char* body : {"not json", "{\"status\":1}", "{\"data\":{\"a\":1}}", "[1,2]"}) {
        refreshWith({recording("1.mp4", "AAAA1111")});
        tapRow(*screen->mainTable(), 0);
        replyWithBody(kList, body);
        screen->viewWillAppear(false);
        loop().runUntilIdle();
        EXPECT_TRUE(screen->dataArray().empty()) << body;
        EXPECT_TRUE(screen->qzInFolderMode()) << body;
        EXPECT_EQ(screen->mainTable()->numberOfRows(0), 0) << body;
        EXPECT_FALSE(screen->placeholderView()->isHidden()) << body;
    }
}

TEST_F(MyVideosTest, AFailedRequestKeepsTheListAndTheOpenFolder) {
    openWith({recording("1.mp4", "AAAA1111"), recording("2.mp4", "BBBB2222")});
    tapRow(*screen->mainTable(), 1);

    // Unlike an unreadable reply, a failed request keeps the two recordings, the open folder and
    // its single row.
    replyWithFailure(kList);
    screen->viewWillAppear(false);
    loop().runUntilIdle();
    EXPECT_FALSE(busyOverlayShown());
    EXPECT_EQ(screen->dataArray().size(), 2u);
    EXPECT_EQ(screen->qzOpenCode(), "BBBB2222");
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 1);
    EXPECT_TRUE(screen->placeholderView()->isHidden());
}

TEST_F(MyVideosTest, WatchedAndSavedRowsAreMarkedAndTheMarksSurviveARestart) {
    const std::vector<json> items = {recording("a.mp4", "AAAA1111"), recording("b.mp4", "AAAA1111"),
                        recording("c.mp4", "AAAA1111")};
    openWith(items);
    tapRow(*screen->mainTable(), 0);
    ASSERT_EQ(recordingRow(0)->contentView()->alpha(), 1.0);

    // Marking b.mp4 as downloaded also adds it to the watched set, as the set check below shows;
    // nullopt marks nothing.
    screen->markFilenameAsWatched("a.mp4");
    screen->markFilenameAsDownloaded("b.mp4");
    screen->markFilenameAsWatched(std::nullopt);
    screen->markFilenameAsDownloaded(std::nullopt);
    // A watched or downloaded row is drawn at half opacity; only downloaded rows show the dot.
    EXPECT_EQ(recordingRow(0)->contentView()->alpha(), 0.5);
    EXPECT_FALSE(showsDot(*recordingRow(0)));
    EXPECT_EQ(recordingRow(1)->contentView()->alpha(), 0.5);
    EXPECT_TRUE(showsDot(*recordingRow(1)));
    EXPECT_EQ(recordingRow(1)->contentView()->viewWithTag(MyVideos::kDownloadDotTag)->frame(),
              (ui::Rect{6, 31, 8, 8}));
    EXPECT_EQ(recordingRow(2)->contentView()->alpha(), 1.0);
    EXPECT_EQ(screen->watchedFilenames(), (std::set<std::string>{"a.mp4", "b.mp4"}));

    // A restart: a new screen reads the marks back, also for recordings the service no longer lists.
    navigation->popToRootViewController(false);
    openWith({recording("b.mp4", "AAAA1111"), recording("c.mp4", "AAAA1111")});
    EXPECT_EQ(screen->watchedFilenames(), (std::set<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(screen->downloadedFilenames(), (std::set<std::string>{"b.mp4"}));
    // b.mp4 is now the first row and shows its mark from the stored sets.
    tapRow(*screen->mainTable(), 0);
    EXPECT_TRUE(showsDot(*recordingRow(0)));
    EXPECT_EQ(recordingRow(0)->contentView()->alpha(), 0.5);
    // A row that showed the dot, drawn again for an unmarked recording as a reused row is.
    auto reused = recordingRow(0);
    // Styling an unmarked name must hide the dot and restore full opacity, or a reused cell would
    // keep the previous row's look.
    screen->applyWatchedDownloadedStylingForCell(*reused, "c.mp4");
    EXPECT_FALSE(showsDot(*reused));
    EXPECT_EQ(reused->contentView()->alpha(), 1.0);
}

TEST_F(MyVideosTest, InSelectionModeEveryRowIsDrawnAtFullOpacity) {
    openWith({recording("a.mp4", "AAAA1111")});
    screen->markFilenameAsWatched("a.mp4");
    tapRow(*screen->mainTable(), 0);
    selectThroughMenu(0);
    // Selection mode draws the watched row at full opacity; Done ends it and the half opacity
    // returns.
    EXPECT_EQ(recordingRow(0)->contentView()->alpha(), 1.0);
    ASSERT_TRUE(press(screen->doneItem()));
    EXPECT_EQ(recordingRow(0)->contentView()->alpha(), 0.5);
}

TEST_F(MyVideosTest, LoadingTheScreenRemovesTheShareFolder) {
    // The share folder sits in the temporary directory; the leftover file in it goes with the
    // folder when the screen loads.
    const auto share = std::filesystem::path(base::Paths::temporary()) / "qzShare";
    std::filesystem::create_directories(share);
    std::ofstream(share / "left.mp4") << "x";
    openWith({});
    EXPECT_FALSE(std::filesystem::exists(share));
}
