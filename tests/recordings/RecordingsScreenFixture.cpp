/*
 * Helpers for tests on the recordings screen: they script the list and file replies, open the
 * folder, reach row actions by touch, and inspect Photos. SetUp adds the files base and add-only
 * photo access on top of the base fixture. openFolderWith builds rows from nameOf/recording,
 * scripts get_videos_list.php, pushes MyVideos and taps the first row. The file helpers answer
 * "/uploads/<name>", which matches the path of kFilesBase. Waits for downloads and Photos use a
 * real-time bound, while settle() only drives the manual clock.
 */
#include "tests/recordings/RecordingsScreenFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeActionsView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/support/Press.h"

namespace {

// Bound for waitFor; downloads and Photos run on threads of their own, so advancing the manual
// clock would not finish them.
constexpr double kRealWait = 5;

}  // namespace

void RecordingsScreenTest::SetUp() {
    // The base SetUp runs first because it opens the window this fixture relies on.
    RecordingsTest::SetUp();
    base::Config::shared().set(base::ConfigKey::kFilesBase, kFilesBase);
    sys::PhotoLibrary::shared().setAuthorizationStatus(sys::PhotoAccessLevel::addOnly,
                                                       sys::PhotoAuthorizationStatus::authorized);
}

void RecordingsScreenTest::TearDown() {
    // The screen is released before the phone is torn down in the base TearDown.
    screen.reset();
    RecordingsTest::TearDown();
}

// For example, nameOf(3) gives "CAM1_3.mp4".
std::string RecordingsScreenTest::nameOf(int n) { return std::string(kCode) + "_" + std::to_string(n) + ".mp4"; }

nlohmann::json RecordingsScreenTest::recording(const std::string& filename, const std::string& code) {
    // Every recording gets the same created time, so rows differ only by filename and code.
    return {{"filename", filename}, {"created", "2024-05-10 12:34:56"}, {"code", code}};
}

void RecordingsScreenTest::openFolderWith(int count) {
    std::vector<nlohmann::json> items;
    // Numbering starts at 1; a count of 0 opens an empty folder.
    for (int n = 1; n <= count; ++n) items.push_back(recording(nameOf(n)));
    openFolderWithItems(items);
}

void RecordingsScreenTest::openFolderWithItems(const std::vector<nlohmann::json>& items) {
    // The reply is scripted before push() because showing the screen triggers the fetch.
    replyWithItems("get_videos_list.php", items);
    screen = std::make_shared<MyVideos>();
    push(screen);
    // Row 0 of the first list is the folder; tapping it shows its recordings in the same table.
    tapRow(*screen->mainTable(), 0);
    screen->mainTable()->layoutIfNeeded();
}

void RecordingsScreenTest::fileReplies(const std::string& filename, const std::string& body, double delay) {
    http->respond("/uploads/" + filename, {.statusCode = 200, .body = body, .delay = delay});
}

void RecordingsScreenTest::fileAnswersWithErrorPage(const std::string& filename, int status) {
    // The body is an HTML page carrying the status, e.g. 404 gives
    // "<html><body><h1>404</h1></body></html>".
    http->respond("/uploads/" + filename,
                  {.statusCode = status, .body = "<html><body><h1>" + std::to_string(status) + "</h1></body></html>"});
}

size_t RecordingsScreenTest::pendingSaveCopies() {
    // The photo library removes its copies on its own thread: a walk that meets a folder going away
    // starts again, so that a count is never one of a walk cut short.
    for (;;) {
        size_t count = 0;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator entry(base::Paths::temporary(), error), end;
             !error && entry != end; entry.increment(error)) {
            // A file that vanished between listing and check simply does not count; its error is
            // ignored.
            std::error_code gone;
            // Only regular files directly inside a folder whose name starts with "photos-" are
            // counted.
            if (entry->is_regular_file(gone) && entry->path().parent_path().filename().string().starts_with("photos-")) {
                ++count;
            }
        }
        if (!error) return count;
    }
}

void RecordingsScreenTest::fileFails(const std::string& filename, double delay) {
    // A transport error with no status, unlike the HTTP error page above.
    http->respond("/uploads/" + filename, {.error = net::HttpError::transport("unreachable"), .delay = delay});
}

std::shared_ptr<ui::TableViewCell> RecordingsScreenTest::cellAt(int row) const {
    // Lays the table out so that cellForRow can find the row.
    screen->mainTable()->layoutIfNeeded();
    return screen->mainTable()->cellForRow({0, row});
}

std::shared_ptr<ui::Button> RecordingsScreenTest::revealedAction(int row, const std::string& title) const {
    auto cell = cellAt(row);
    // A row that was never swiped, or is not on screen, has no actions to offer.
    if (!cell || !cell->swipeActionsView()) return nullptr;
    for (const auto& button : cell->swipeActionsView()->buttons()) {
        if (button->title() == title) return button;
    }
    return nullptr;
}

std::shared_ptr<ui::Button> RecordingsScreenTest::menuEntry(const std::string& title) const {
    return RecordingsTest::menuEntry(*screen->mainTable(), title);
}

void RecordingsScreenTest::chooseFromSwipe(int row, const std::string& title) {
    auto cell = cellAt(row);
    ASSERT_TRUE(cell);
    // A 200-point leftward swipe, enough to reveal the trailing actions.
    ASSERT_TRUE(swipeLeft(*cell, 200));
    auto button = revealedAction(row, title);
    ASSERT_TRUE(button) << "no revealed " << title;
    ASSERT_TRUE(press(button));
    settle();
}

void RecordingsScreenTest::chooseFromMenu(int row, const std::string& title) {
    RecordingsTest::chooseFromMenu(*screen->mainTable(), row, title);
}

std::shared_ptr<ui::ViewController> RecordingsScreenTest::presented() const { return screen->presentedViewController(); }

bool RecordingsScreenTest::showsText(const std::string& text) const { return phone.showsText(text); }

bool RecordingsScreenTest::waitFor(const std::function<bool()>& condition) {
    // Pumps the loop until the condition holds or kRealWait runs out, and returns whether it held.
    return loop().runUntil(condition, kRealWait);
}

std::vector<std::string> RecordingsScreenTest::photoContents() const {
    std::vector<std::string> contents;
    for (const auto& path : sys::PhotoLibrary::shared().savedItems()) {
        // Each saved item is read whole in binary, in the order savedItems() lists them.
        std::ifstream file(path, std::ios::binary);
        std::stringstream data;
        data << file.rdbuf();
        contents.push_back(data.str());
    }
    return contents;
}
