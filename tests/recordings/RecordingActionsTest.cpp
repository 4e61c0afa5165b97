/*
 * Exercises what can be done with one recording inside an open folder of the recorded-videos
 * screen. Actions come from the action sheet shown on a tap, the swipe actions and the long-press
 * menu, leading to play, save to Photos, share and delete. The helpers act as a person would,
 * pressing rows, swiping and choosing entries by their localised titles, then settling the loop so
 * the chosen handler runs. Several tests change the list between opening an action and choosing
 * it, to show the action keeps the recording it was built for. Others cover failed downloads and
 * replies, names that are no plain file names, and tablet popovers.
 */
#include <filesystem>
#include <fstream>

#include "platform/base/Paths.h"
#include "platform/system/PhotoLibrary.h"
#include "tests/support/PicturesFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "recordings/RecordingPlayerScreen.h"
#include "tests/recordings/RecordingsScreenFixture.h"
#include "tests/support/SmallMedia.h"
#include "tests/support/Press.h"
#include "tests/support/look/ScreenLook.h"
#include "tests/support/Views.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testmedia::smallMovie;

namespace {

// Entry titles in order, so a test can check both which entries exist and their order.
std::vector<std::string> titlesOf(const ui::RowActionsConfiguration& configuration) {
    std::vector<std::string> titles;
    for (const auto& action : configuration.actions) titles.push_back(action.title);
    return titles;
}

std::vector<std::string> titlesOf(const ui::AlertController& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert.actions()) titles.push_back(action->title());
    return titles;
}

}  // namespace

class RecordingActionsTest : public RecordingsScreenTest {
public:
    // Null when nothing is presented or the presented controller is of another type.
    std::shared_ptr<ui::AlertController> presentedAlert() const {
        return std::dynamic_pointer_cast<ui::AlertController>(presented());
    }
    std::shared_ptr<ui::ShareSheet> presentedShareSheet() const {
        return std::dynamic_pointer_cast<ui::ShareSheet>(presented());
    }
    // Chooses an entry of the open alert or sheet and lets it close.
    void choose(const std::string& title) {
        auto alert = presentedAlert();
        ASSERT_TRUE(alert);
        ASSERT_TRUE(pressTitled(*alert->view(), title));
        settle();
    }
    // A person shares the row's recording: a swipe to the left and its Share, the download then
    // under way.
    void shareFromSwipe(int row) {
        // A swipe of 200 reveals the trailing actions. No settle follows the press, so callers can
        // still check the busy overlay before the download answers.
        ASSERT_TRUE(swipeLeft(*cellAt(row), 200));
        ASSERT_TRUE(press(revealedAction(row, text("recorded_videos.share"))));
    }
    // A person deletes the row's recording: the swipe's Delete, then Delete in the confirmation.
    void deleteFromSwipe(int row) {
        chooseFromSwipe(row, text("recorded_videos.delete"));
        choose(text("recorded_videos.delete"));
    }
    // Saves the row's recording through the action sheet and waits for the result toast.
    void saveThroughActionSheet(int row) {
        ASSERT_TRUE(press(screen->mainTable()->cellForRow({0, row})));
        settle();
        choose(text("recorded_videos.alert_download"));
        // Polls until the busy overlay is gone instead of waiting a fixed time, since the download
        // answers on the loop.
        ASSERT_TRUE(waitFor([this] { return !busyOverlayShown(); }));
    }
    // The list comes again with a new recording in front.
    void refreshWithNewFirst() {
        // The new first item changes which recording stands at each row of the open folder.
        replyWithItems("get_videos_list.php", {recording("CAM1_0.mp4"), recording(nameOf(1)), recording(nameOf(2)),
                                               recording(nameOf(3))});
        screen->viewWillAppear(false);
        loop().runUntilIdle();
    }
};

TEST_F(RecordingActionsTest, ActionSheetPlaysTheRecordingAtTheTappedRowWhenChosen) {
    openFolderWith(3);
    // Row 1 is tapped, so the sheet belongs to nameOf(2).
    ASSERT_TRUE(press(screen->mainTable()->cellForRow({0, 1})));
    settle();
    auto sheet = presentedAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertStyle::actionSheet);
    EXPECT_EQ(sheet->title(), text("recorded_videos.alert_title"));
    EXPECT_EQ(titlesOf(*sheet), (std::vector<std::string>{text("recorded_videos.alert_cancel"),
                                                          text("recorded_videos.alert_play"),
                                                          text("recorded_videos.alert_download")}));
    EXPECT_FALSE(screen->mainTable()->indexPathForSelectedRow()) << "the row stays selected";

    // The list changes while the sheet is up: Play takes the recording tapped, not the one that
    // stands at its row now.
    replyWithItems("get_videos_list.php", {recording(nameOf(2)), recording(nameOf(3))});
    // After the refetch nameOf(2) stands at row 0 and nameOf(3) at row 1, as the assertion below
    // confirms for row 1.
    screen->viewWillAppear(false);
    loop().runUntilIdle();
    ASSERT_EQ(screen->qzModelAt(1)->filename, nameOf(3));
    choose(text("recorded_videos.alert_play"));
    auto player = std::dynamic_pointer_cast<RecordingPlayerScreen>(presented());
    ASSERT_TRUE(player);
    // The URL is the files base joined with the tapped name, and only that recording becomes
    // watched.
    EXPECT_EQ(player->player()->url(), std::string(kFilesBase) + "/" + nameOf(2));
    EXPECT_TRUE(screen->watchedFilenames().count(nameOf(2)));
    EXPECT_FALSE(screen->watchedFilenames().count(nameOf(3)));
    EXPECT_TRUE(http->requestsTo("/uploads/" + nameOf(2)).empty()) << "played recordings are streamed, not fetched";
}

TEST_F(RecordingActionsTest, SavingToPhotosAddsTheVideoRemovesTheCopyAndMarksTheRow) {
    openFolderWith(2);
    fileReplies(nameOf(2), smallMovie(2));
    saveThroughActionSheet(1);

    // Photos holds exactly the downloaded bytes, and the temporary copy made for the save is gone.
    // A save marks the recording both downloaded and watched.
    EXPECT_EQ(photoContents(), (std::vector<std::string>{smallMovie(2)}));
    EXPECT_EQ(pendingSaveCopies(), 0u);
    EXPECT_TRUE(screen->downloadedFilenames().count(nameOf(2)));
    EXPECT_TRUE(screen->watchedFilenames().count(nameOf(2)));
    EXPECT_TRUE(showsText(savedToPhotos(text("monitoring.record_off"))));

    // Again: a second video in Photos, marks as they were.
    saveThroughActionSheet(1);
    // A second save adds a second video to Photos, while the downloaded set still holds the one
    // name.
    EXPECT_EQ(photoContents().size(), 2u);
    EXPECT_EQ(screen->downloadedFilenames().size(), 1u);
}

TEST_F(RecordingActionsTest, AFailedSaveShowsTheErrorAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(RecordingActionsTest&)> arrange;
    };
    // Five ways a save can fail: a transport failure, 404 and 500 error pages, a body that is not
    // a movie, and Photos refusing add-only access. Each must show the error toast, no success
    // toast, an empty library, no leftover copy and no downloaded mark.
    const std::vector<Case> cases = {
        {"download fails", [](RecordingActionsTest& test) { test.fileFails(nameOf(1)); }},
        {"an error page (404)", [](RecordingActionsTest& test) { test.fileAnswersWithErrorPage(nameOf(1), 404); }},
        {"an error page (500)", [](RecordingActionsTest& test) { test.fileAnswersWithErrorPage(nameOf(1), 500); }},
        {"a body that is no movie", [](RecordingActionsTest& test) { test.fileReplies(nameOf(1), "<html></html>"); }},
        {"Photos refuses",
         [](RecordingActionsTest& test) {
             test.fileReplies(nameOf(1), smallMovie(1));
             sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly,
                                                                sys::PhotoAuthorizationStatus::denied);
         }},
    };
    for (const auto& [what, arrange] : cases) {
        SCOPED_TRACE(what);
        openFolderWith(1);
        arrange(*this);
        saveThroughActionSheet(0);
        EXPECT_TRUE(showsText(text("recorded_videos.error")));
        EXPECT_FALSE(showsText(savedToPhotos(text("monitoring.record_off"))));
        EXPECT_TRUE(photoContents().empty());
        EXPECT_EQ(pendingSaveCopies(), 0u);
        EXPECT_TRUE(screen->downloadedFilenames().empty());
        // Access is granted again so the next case starts from a library that accepts videos, then
        // the clock moves on five before the next round.
        sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly,
                                                           sys::PhotoAuthorizationStatus::authorized);
        loop().advance(5);
    }
}

TEST_F(RecordingActionsTest, ARecordingNamedLikeTheApplicationsOwnFilesLeavesThemAlone) {
    // The object database lives in Documents under this name.
    const std::string database = base::Paths::documents() + "/default.store";
    std::ofstream(database) << "the monitored codes";
    // A recording with the database's file name is saved to Photos without touching that file.
    // Afterwards Documents holds only the database, so no copy is left there.
    openFolderWithItems({recording("default.store")});
    fileReplies("default.store", smallMovie(3));
    saveThroughActionSheet(0);

    EXPECT_TRUE(showsText(savedToPhotos(text("monitoring.record_off"))));
    EXPECT_EQ(photoContents(), (std::vector<std::string>{smallMovie(3)}));
    std::ifstream kept(database);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the monitored codes");
    std::vector<std::string> documents;
    for (const auto& entry : fs::directory_iterator(base::Paths::documents())) documents.push_back(entry.path().filename());
    EXPECT_EQ(documents, std::vector<std::string>{"default.store"});
}

TEST_F(RecordingActionsTest, ANameThatIsNoPlainFileNameIsNeitherFetchedNorWritten) {
    // A name with a parent-directory part: play and share present nothing and raise no overlay,
    // and a save shows the error with no request and no Photos entry.
    openFolderWithItems({recording("../escape.mp4")});
    chooseFromMenu(0, text("recorded_videos.alert_play"));
    shareFromSwipe(0);
    settle();
    EXPECT_FALSE(presented());
    EXPECT_FALSE(busyOverlayShown());

    saveThroughActionSheet(0);
    EXPECT_TRUE(showsText(text("recorded_videos.error")));
    EXPECT_TRUE(http->requestsTo("escape.mp4").empty());
    EXPECT_TRUE(photoContents().empty());
}

TEST_F(RecordingActionsTest, SharingKeepsOnlyTheLastSharedFileInTheShareFolder) {
    openFolderWith(2);
    fileReplies(nameOf(1), "first");
    fileReplies(nameOf(2), "second");
    const auto shareFolder = MyVideos::qzShareTempDirectory();

    // Row 0 is shared twice, then row 1. After each share the folder holds only the file just
    // shared, so an earlier share's file is removed and a repeated share does not leave two.
    for (int row : {0, 0, 1}) {
        SCOPED_TRACE(row);
        shareFromSwipe(row);
        EXPECT_TRUE(busyOverlayShown());
        ASSERT_TRUE(waitFor([this] { return presentedShareSheet() != nullptr; }));
        EXPECT_FALSE(busyOverlayShown());
        auto sheet = presentedShareSheet();
        // The sheet carries one file item whose path is the share folder joined with the
        // recording's name.
        ASSERT_EQ(sheet->items().size(), 1u);
        EXPECT_EQ(sheet->items()[0].kind, ui::ShareItem::Kind::file);
        EXPECT_EQ(sheet->items()[0].value, shareFolder + "/" + nameOf(row + 1));
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(shareFolder)) files.push_back(entry.path().filename());
        EXPECT_EQ(files, std::vector<std::string>{nameOf(row + 1)});
        sheet->finish("", false);
        settle();
    }
    EXPECT_TRUE(screen->downloadedFilenames().empty()) << "sharing sets no mark";
}

TEST_F(RecordingActionsTest, AFailedShareDownloadShowsTheErrorAndNoSheet) {
    // Status 0 scripts a transport failure; any other value scripts an error page with that
    // status.
    for (int status : {0, 404}) {
        SCOPED_TRACE(status);
        openFolderWith(1);
        if (status == 0) {
            fileFails(nameOf(1));
        } else {
            fileAnswersWithErrorPage(nameOf(1), status);
        }
        shareFromSwipe(0);
        ASSERT_TRUE(waitFor([this] { return showsText(text("recorded_videos.error")); }));
        EXPECT_FALSE(busyOverlayShown());
        EXPECT_FALSE(presentedShareSheet());
        // No partial download is left in the share folder under the recording's name.
        EXPECT_FALSE(fs::exists(MyVideos::qzShareTempDirectory() + "/" + nameOf(1)));
        loop().advance(5);
    }
}

TEST_F(RecordingActionsTest, MenuEntriesRunAfterTheMenuClosedForTheRecordingItWasBuiltFor) {
    openFolderWith(3);
    // Built directly through the delegate call, without a gesture, to check entries, order, style
    // and symbol.
    auto menu = screen->contextMenuConfigurationForRow(*screen->mainTable(), {0, 0});
    ASSERT_TRUE(menu);
    EXPECT_EQ(titlesOf(*menu),
              (std::vector<std::string>{text("recorded_videos.alert_play"), text("recorded_videos.share"),
                                        text("recorded_videos.alert_download"), text("recorded_videos.select"),
                                        text("recorded_videos.delete")}));
    EXPECT_EQ(menu->actions[4].style, ui::RowAction::Style::destructive);
    EXPECT_EQ(menu->actions[0].systemImage, "play.fill");

    // A long press opens the menu, and the list is refreshed with a new first recording before
    // Play is chosen.
    ASSERT_TRUE(holdDown(*cellAt(0), 0.5));
    // The long press has to have put the menu on screen with its card visible before its entries
    // are inspected.
    auto shown = screen->mainTable()->shownContextMenu();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(screen_look::isVisible(*shown->card()));
    // Every entry draws its symbol beside its title.
    for (const auto& [key, symbol] : std::vector<std::pair<std::string, std::string>>{
             {"recorded_videos.alert_play", "play.fill"},
             {"recorded_videos.share", "square.and.arrow.up"},
             {"recorded_videos.alert_download", "arrow.down.circle"},
             {"recorded_videos.select", "checkmark.circle"},
             {"recorded_videos.delete", "trash"}}) {
        SCOPED_TRACE(symbol);
        auto entry = menuEntry(text(key));
        ASSERT_TRUE(entry);
        const auto pictures = views::children<ui::ImageView>(*entry);
        ASSERT_FALSE(pictures.empty()) << "no symbol";
        // The last image view in the entry is taken as the drawn symbol.
        const auto drawn = pictures.back();
        EXPECT_EQ(drawn->image()->name(), symbol);
        EXPECT_TRUE(screen_look::isVisible(*drawn));
    }
    // Keeps a picture of the window with the open menu under this name.
    screen_look::keepPicture(*window, "recording-menu");
    refreshWithNewFirst();
    auto play = menuEntry(text("recorded_videos.alert_play"));
    ASSERT_TRUE(play);
    ASSERT_TRUE(press(play));
    EXPECT_FALSE(screen->mainTable()->shownContextMenu());
    // Nothing is presented 0.14 after the press and the player is up by 0.16, so Play waits about
    // 0.15 for the menu to close before presenting.
    loop().advance(0.15 - 0.01);
    EXPECT_FALSE(presented());
    loop().advance(0.02);
    auto player = std::dynamic_pointer_cast<RecordingPlayerScreen>(presented());
    ASSERT_TRUE(player);
    // The player gets nameOf(1), the recording row 0 held when the menu opened, though the refetch
    // put CAM1_0.mp4 there.
    EXPECT_EQ(player->player()->url(), std::string(kFilesBase) + "/" + nameOf(1));
}

TEST_F(RecordingActionsTest, ShareBehindTheSwipeAndTheMenuOpensTheShareSheetWithTheRecording) {
    openFolderWith(2);
    fileReplies(nameOf(2), "second");
    // The same share must work from both entry points; the sheet is closed between rounds so the
    // next one can present.
    for (const bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu ? "menu" : "swipe");
        if (fromMenu) {
            chooseFromMenu(1, text("recorded_videos.share"));
        } else {
            chooseFromSwipe(1, text("recorded_videos.share"));
        }
        ASSERT_TRUE(waitFor([this] { return presentedShareSheet() != nullptr; }));
        auto sheet = presentedShareSheet();
        ASSERT_EQ(sheet->items().size(), 1u);
        EXPECT_EQ(sheet->items()[0].value, MyVideos::qzShareTempDirectory() + "/" + nameOf(2));
        EXPECT_FALSE(screen->mainTable()->rowShowingActions()) << "the swipe closed";
        sheet->finish("", false);
        settle();
    }
}

TEST_F(RecordingActionsTest, NoSwipeOrMenuAtFolderLevelOrInSelectionMode) {
    openFolderWith(2);
    // The swipe offers Delete then Share, and a full swipe does not run Delete.
    auto swipe = screen->trailingSwipeActionsForRow(*screen->mainTable(), {0, 0});
    ASSERT_TRUE(swipe);
    EXPECT_EQ(titlesOf(*swipe), (std::vector<std::string>{text("recorded_videos.delete"), text("recorded_videos.share")}));
    EXPECT_EQ(swipe->actions[0].style, ui::RowAction::Style::destructive);
    EXPECT_FALSE(swipe->performsFirstActionWithFullSwipe);
    // Row 5 has no recording in a two-recording folder, so there are no swipe actions.
    EXPECT_FALSE(screen->trailingSwipeActionsForRow(*screen->mainTable(), {0, 5})) << "a row without recording";

    chooseFromMenu(0, text("recorded_videos.select"));
    ASSERT_TRUE(screen->inSelectMode());
    EXPECT_FALSE(screen->trailingSwipeActionsForRow(*screen->mainTable(), {0, 0}));
    EXPECT_FALSE(screen->contextMenuConfigurationForRow(*screen->mainTable(), {0, 0}));
    // In selection mode rows offer no swipe, no menu and no editing.
    EXPECT_FALSE(screen->canEditRow(*screen->mainTable(), {0, 0}));
    // Back leaves selection mode, then the folder.
    ASSERT_TRUE(press(screen->backButtonControl()));
    ASSERT_TRUE(press(screen->backButtonControl()));
    ASSERT_TRUE(screen->qzInFolderMode());
    // At folder level no row offers swipe actions or a menu.
    EXPECT_FALSE(screen->trailingSwipeActionsForRow(*screen->mainTable(), {0, 0}));
    EXPECT_FALSE(screen->contextMenuConfigurationForRow(*screen->mainTable(), {0, 0}));
}

TEST_F(RecordingActionsTest, SwipeDeleteThenCancelKeepsTheRow) {
    openFolderWith(2);
    chooseFromSwipe(0, text("recorded_videos.delete"));
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    // The confirmation names the recording by its file name in the message.
    EXPECT_EQ(alert->title(), text("recorded_videos.delete_confirm"));
    EXPECT_EQ(alert->message(), nameOf(1));
    choose(text("recorded_videos.alert_cancel"));
    EXPECT_TRUE(http->requestsTo("delete_record.php").empty());
    EXPECT_EQ(screen->qzOpenItems().size(), 2u);
    // Cancel sends no request and leaves the row swiped shut at offset zero.
    EXPECT_FALSE(screen->mainTable()->rowShowingActions()) << "the swipe closed";
    EXPECT_EQ(cellAt(0)->swipeOffset(), 0);
}

TEST_F(RecordingActionsTest, DeleteAsksTheServiceAndRemovesTheRowOnSuccess) {
    // The middle name holds a space and an ampersand, and the request must carry it unchanged as
    // the filename query value. OTHER_1.mp4 lies in another folder.
    openFolderWithItems({recording(nameOf(1)), recording("CAM1_a b&c.mp4"), recording("OTHER_1.mp4", "OTHER")});
    http->respond("delete_record.php", {.body = R"({"status":"success"})"});
    chooseFromSwipe(1, text("recorded_videos.delete"));
    choose(text("recorded_videos.delete"));
    ASSERT_TRUE(waitFor([this] { return screen->qzOpenItems().size() == 1; }));
    EXPECT_FALSE(busyOverlayShown());

    const auto requests = http->requestsTo("delete_record.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query().at("filename"), "CAM1_a b&c.mp4");
    EXPECT_EQ(requests[0].query().at("user_id"), kUserId);
    EXPECT_FALSE(requests[0].query().at("token").empty());
    // dataArray drops from three to two, and the folder stays open because it still holds one
    // recording.
    EXPECT_EQ(screen->dataArray().size(), 2u);
    EXPECT_FALSE(screen->qzInFolderMode());

    // The last recording of the folder: back to the folders, without that folder.
    deleteFromSwipe(0);
    ASSERT_TRUE(waitFor([this] { return screen->qzInFolderMode(); }));
    EXPECT_EQ(screen->qzSectionCodes(), std::vector<std::string>{"OTHER"});
}

TEST_F(RecordingActionsTest, ADeleteThatIsNotConfirmedKeepsTheRowAndSaysSo) {
    struct Case {
        const char* what;
        net::FakeTransport::ScriptedReply reply;
    };
    // Each case differs from a confirmed delete in one way: another status, a status that is not
    // text, non-JSON, a list, a server error or no connection. Each must keep both rows and show
    // the failure toast.
    const std::vector<Case> cases = {
        {"other status", {.body = R"({"status":"error"})"}},
        {"status not a text", {.body = R"({"status":true})"}},
        {"not JSON", {.body = "success"}},
        {"a JSON list", {.body = R"([{"status":"success"}])"}},
        {"server error", {.statusCode = 500, .body = R"({"status":"success"})"}},
        {"no connection", {.error = net::HttpError::transport("down")}},
    };
    openFolderWith(2);
    for (const auto& [what, reply] : cases) {
        SCOPED_TRACE(what);
        // A new reply is scripted before each round's delete.
        http->respond("delete_record.php", reply, 1);
        deleteFromSwipe(0);
        ASSERT_TRUE(waitFor([this] { return !busyOverlayShown(); }));
        EXPECT_TRUE(showsText(text("recorded_videos.delete_failed")));
        EXPECT_EQ(screen->qzOpenItems().size(), 2u);
        loop().advance(5);
    }
}

TEST_F(RecordingActionsTest, ADeleteReplyAfterTheFolderClosedFetchesTheWholeList) {
    openFolderWith(2);
    http->respond("delete_record.php", {.body = R"({"status":"success"})", .delay = 1});
    deleteFromSwipe(0);
    // The busy overlay keeps the person's finger off the back button: the folder closes in code.
    screen->qzShowFolders();
    // Counts the list requests made so far, so a request sent after the delayed reply can be told
    // apart.
    const auto listRequests = http->requestsTo("get_videos_list.php").size();
    replyWithItems("get_videos_list.php", {recording(nameOf(2))});
    // Passing the delay delivers the success reply while the folders are showing. The screen
    // answers by refetching the whole list, which then holds the one remaining recording.
    loop().advance(1);
    ASSERT_TRUE(waitFor([&] { return http->requestsTo("get_videos_list.php").size() > listRequests; }));
    ASSERT_TRUE(waitFor([this] { return screen->dataArray().size() == 1; }));
}

TEST_F(RecordingActionsTest, OnATabletTheSheetsOpenAsPopoversAnchoredOnTheRow) {
    // The tablet idiom is set before the folder opens, so both sheets here are presented as
    // popovers.
    ui::Device::current().setIdiomForTesting(ui::UserInterfaceIdiom::pad);
    openFolderWith(2);
    fileReplies(nameOf(2), "movie");
    ASSERT_TRUE(press(screen->mainTable()->cellForRow({0, 1})));
    settle();
    auto sheet = presentedAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::PresentationStyle::popover);
    EXPECT_EQ(sheet->popoverPresentationController().sourceView(), cellAt(1));
    choose(text("recorded_videos.alert_cancel"));

    shareFromSwipe(1);
    ASSERT_TRUE(waitFor([this] { return presentedShareSheet() != nullptr; }));
    auto share = presentedShareSheet();
    EXPECT_EQ(share->modalPresentationStyle(), ui::PresentationStyle::popover);
    EXPECT_EQ(share->popoverPresentationController().sourceView(), cellAt(1));
    // The share popover anchors on the whole cell, with any arrow direction allowed.
    EXPECT_EQ(share->popoverPresentationController().sourceRect(), cellAt(1)->bounds());
    EXPECT_EQ(share->popoverPresentationController().permittedArrowDirections(), ui::ArrowDirection::any);
}

TEST_F(RecordingActionsTest, DeletingTheLastRecordingOfAllShowsTheEmptyState) {
    // This is the only recording of all. Deleting it leaves no folder, so the placeholder shows
    // and the title returns to the list title.
    openFolderWith(1);
    EXPECT_TRUE(screen->placeholderView()->isHidden());
    http->respond("delete_record.php", {.body = R"({"status":"success"})"});
    deleteFromSwipe(0);
    ASSERT_TRUE(waitFor([this] { return screen->qzInFolderMode(); }));
    EXPECT_TRUE(screen->dataArray().empty());
    EXPECT_TRUE(screen->qzSectionCodes().empty());
    EXPECT_FALSE(screen->placeholderView()->isHidden());
    EXPECT_EQ(screen->titleLabel()->text(), text("recorded_videos.title"));
}
