/*
 * Sets up and tears down the recordings test harness, and gives tests helpers for scripted replies
 * and touches. SetUp points the config at the bundled resources, marks user 4242 as signed in, and
 * restarts localization in English before it opens the phone window. TearDown closes the phone
 * before it restores TZ and runs the manual-clock teardown. The row helpers lay the table out
 * before they look up a cell, so a test can only touch a row that is on screen, and each helper
 * ends with settle() so that presentations have finished.
 */
#include "tests/recordings/RecordingsFixture.h"

#include <cstdlib>
#include <ctime>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ContextMenu.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

void RecordingsTest::SetUp() {
    base::Config::shared().set(base::ConfigKey::kResourceRoot, ZORVIK_RESOURCES_DIR);
    base::UserDefaults::standard().setBool(true, "userLoggedIn");
    base::UserDefaults::standard().setString(kUserId, "userID");
    QZLocalizationSystem::resetForTesting();  // started again on the texts of that resource root
    QZLocalizationSystem::sharedInstance().setLanguage("en");
    phone.openWindow(nullptr, {});
}

void RecordingsTest::TearDown() {
    // The phone goes first so that no screen is still drawing times when the zone changes back.
    phone.reset();
    if (zoneChanged_) {
        // If TZ was unset before the first useZone(), savedZone_ stayed empty and TZ is removed
        // again; tzset() makes the C library read the restored value.
        savedZone_ ? setenv("TZ", savedZone_->c_str(), 1) : unsetenv("TZ");
        tzset();
    }
    ManualClockTest::TearDown();
}

void RecordingsTest::replyWithItems(const std::string& endpoint, const std::vector<nlohmann::json>& items) {
    // Wraps the items under "data". For example, two items reply with {"data":[{…},{…}]}.
    replyWithBody(endpoint, nlohmann::json{{"data", nlohmann::json(items)}}.dump());
}

void RecordingsTest::replyWithBody(const std::string& endpoint, const std::string& body) {
    http->respond(endpoint, {.statusCode = 200, .body = body}, 1);
}

void RecordingsTest::replyWithFailure(const std::string& endpoint) {
    http->respond(endpoint, {.statusCode = 500, .body = "down"}, 1);
}

void RecordingsTest::push(const std::shared_ptr<ui::ViewController>& screen) { phone.show(screen); }

bool RecordingsTest::busyOverlayShown() const {
    // An overlay that exists but has finished counts as not shown.
    auto overlay = ProgressOverlay::forView(*window);
    return overlay && !overlay->isFinished();
}

void RecordingsTest::useZone(const char* zone) {
    // Only the first call saves the old zone, so after several useZone() calls TearDown still
    // returns to the zone from before the test.
    if (!zoneChanged_) {
        if (const char* current = std::getenv("TZ")) savedZone_ = current;
        zoneChanged_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
}

std::string RecordingsTest::text(const std::string& key) {
    return QZLocalizationSystem::sharedInstance().localizedStringForKey(key, "");
}

void RecordingsTest::tapRow(ui::TableView& table, int row) {
    // Layout first, because cellForRow only finds rows that have been laid out.
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, row});
    ASSERT_TRUE(cell) << "row " << row << " does not show";
    ASSERT_TRUE(press(cell));
    settle();
}

void RecordingsTest::chooseFromMenu(ui::TableView& table, int row, const std::string& title) {
    table.layoutIfNeeded();
    auto cell = table.cellForRow({0, row});
    ASSERT_TRUE(cell) << "row " << row << " does not show";
    // The 0.5 hold is the long press that should open the row's context menu.
    ASSERT_TRUE(holdDown(*cell, 0.5));
    auto entry = menuEntry(table, title);
    ASSERT_TRUE(entry) << "no menu entry " << title;
    ASSERT_TRUE(press(entry));
    settle();
}

void RecordingsTest::settle() {
    // Runs pending work, then moves the manual clock 0.5 so timed animations complete, then runs
    // again for the work that the advance released.
    loop().runUntilIdle();
    loop().advance(0.5);
    loop().runUntilIdle();
}

std::shared_ptr<ui::Button> RecordingsTest::menuEntry(const ui::TableView& table, const std::string& title) {
    auto menu = table.shownContextMenu();
    // With no menu open this loops over an empty list, so the result is nullptr.
    for (const auto& button : menu ? menu->entryButtons() : std::vector<std::shared_ptr<ui::Button>>{}) {
        if (views::showsText(*button, title)) return button;
    }
    return nullptr;
}
