// The camera list: its fetch, the merge into the stored records, the seen-flag migration, the push
// tag seeding, the refresh timer, the ad pop-up counter, and the rows drawn from records and
// online states.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/AdController.h"
#include "account/MainCell.h"
#include "account/MainVC.h"
#include "core/CodesHistory.h"
#include "core/DefaultsKeys.h"
#include "core/QZDiagnostics.h"
#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/QZUserSettingsManager.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/Jpeg.h"
#include "platform/net/FakeTransport.h"
#include "platform/store/Database.h"
#include "platform/system/Ads.h"
#include "platform/system/PushService.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/account/CodesPhoneFixture.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/FullStore.h"
#include "tests/support/JournalEvents.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"
#include "tests/support/look/ScreenLook.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/Views.h"

using json = nlohmann::json;
using testing::ElementsAre;
using testing::Gt;
using testing::Pair;

namespace {

// Path of the list fetch; respond and requestsTo on the fake transport match requests by it.
constexpr const char* kListPath = "get_translations.php";

// Adds a 390x844 key window, the list screen it hosts and helpers to the base fixture, whose http,
// store, settings and phone members the tests use.
class MainVCTest : public CodesPhoneTest {
protected:
    void SetUp() override {
        CodesPhoneTest::SetUp();
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
        window->makeKeyAndVisible();
    }

    void TearDown() override {
        // The screen goes before the window whose root it is, and both before the base fixture's
        // teardown.
        screen.reset();
        window.reset();
        CodesPhoneTest::TearDown();
    }

    void replyWith(const json& data, double delay = 0) {
        // Wraps data in the reply envelope with code 200; delay holds the reply back that many
        // seconds on the manual clock.
        http->respond(kListPath, {.body = json{{"code", 200}, {"data", data}}.dump(), .delay = delay});
    }

    // The list as the home screen's segue shows it: appeared in the window, its first fetch answered.
    void openList() {
        screen = std::make_shared<MainVC>();
        window->setRootViewController(screen);
        // Running idle delivers replies without delay; a reply given a delay needs loop().advance
        // as well.
        loop().runUntilIdle();
    }

    // A person's tap on the edit button, which turns the list's editing mode on or off.
    void tapEdit() {
        ASSERT_TRUE(press(screen->editButton()));
        loop().runUntilIdle();
    }

    // One merge through the request the screen sends itself.
    void fetch() {
        // getCodesList is the same request the refresh timer sends.
        screen->getCodesList();
        loop().runUntilIdle();
    }

    std::vector<std::string> listedCodes() const {
        std::vector<std::string> shown;
        // A record without a code shows as an empty string, so positions stay aligned with the
        // screen's list.
        for (const auto& record : screen->codes()) shown.push_back(record->code().value_or(""));
        return shown;
    }

    std::shared_ptr<CodesHistory> storedRecord(const std::string& code) const {
        // Reads the database, not the screen's list, so a record that is stored but not shown is
        // still found.
        auto records = store::Database::defaultDatabase()->objects<CodesHistory>(CodesHistory::withCode(code));
        return records.empty() ? nullptr : records.front();
    }

    std::shared_ptr<MainCell> cell(int row) const {
        // dynamic_pointer_cast yields null for a row whose cell is not a MainCell.
        return std::dynamic_pointer_cast<MainCell>(screen->mainTable()->cellForRow({0, row}));
    }

    static std::vector<std::shared_ptr<ui::View>> tagged(const MainCell& cell, int tag) {
        // Battery line parts and status views are found by their tag, among all of the cell's
        // descendant views.
        return views::children<ui::View>(cell, [tag](const ui::View& view) { return view.tag() == tag; });
    }

    bool overlayShown() const {
        // Counts as shown only when a HUD host exists for the screen's view and a progress overlay
        // sits on it.
        auto host = QZHUD::hostForView(screen->view());
        return host && ProgressOverlay::forView(*host) != nullptr;
    }

    static std::string pngBytes(const ui::Color& color = ui::Color::red()) {
        // The process id in the file name keeps concurrent test processes from sharing a file; the
        // file is removed once read.
        const std::string path = base::Paths::temporary() + "/cover-" + std::to_string(::getpid()) + ".png";
        // A 4x3 picture of one colour, so the pixel at (0,0) of a shown cover tells which camera's
        // reply it came from.
        ui::Image::filled({4, 3}, color)->writePNG(path);
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        std::filesystem::remove(path);
        return bytes.str();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<MainVC> screen;
};

// ---- screen and fetch ----

TEST_F(MainVCTest, AnEmptyListShowsThePlaceholderAndHidesTheEditButton) {
    replyWith(json::array());
    openList();
    ASSERT_EQ(http->requestsTo(kListPath).size(), 1u);
    const auto query = http->requestsTo(kListPath)[0].query();
    // The request names the phone's own code as user_id and carries the token made from the
    // settings.
    EXPECT_EQ(query.at("user_id"), "PHON2345");
    EXPECT_EQ(query.at("token"), settings().makeToken());
    EXPECT_FALSE(screen->placeholderView()->isHidden());
    EXPECT_EQ(screen->noCamerasLabel()->text(), "There are no cameras yet");
    EXPECT_TRUE(screen->editButton()->isHidden());
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 0);

    // One listed camera turns the placeholder off, shows the edit button and gives one row.
    replyWith(json::array({{{"code", "ABCD2345"}}}));
    fetch();
    EXPECT_TRUE(screen->placeholderView()->isHidden());
    EXPECT_FALSE(screen->editButton()->isHidden());
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 1);
}

TEST_F(MainVCTest, TheStoredListShowsBeforeAnyReply) {
    // Created times 100 and 200: the list is newest first, so NEWR2345 comes above OLDR2345.
    store("OLDR2345", 100);
    store("NEWR2345", 200);
    // The fetch only fails after 5 s and only the view is loaded, so the rows can come only from
    // the database.
    http->respond(kListPath, {.error = net::HttpError::transport("offline"), .delay = 5});
    screen = std::make_shared<MainVC>();
    screen->loadViewIfNeeded();
    EXPECT_THAT(listedCodes(), ElementsAre("NEWR2345", "OLDR2345"));
    EXPECT_TRUE(screen->placeholderView()->isHidden());
}

TEST_F(MainVCTest, TheListRefreshesEvery15SecondsWhileVisibleOnly) {
    // Each reply arrives 1 s after its request, which keeps a timer fetch's overlay up for that
    // second.
    replyWith(json::array(), 1);
    openList();
    EXPECT_FALSE(overlayShown()) << "the first fetch's overlay goes at once";
    // At 15 s the timer sends the second request.
    loop().advance(15);
    EXPECT_EQ(http->requestsTo(kListPath).size(), 2u);
    EXPECT_TRUE(overlayShown()) << "a timer fetch keeps the overlay until its reply";
    loop().advance(1);
    EXPECT_FALSE(overlayShown());

    // 15 - 1 more seconds reach the 30 s tick and the third request.
    loop().advance(15 - 1);
    EXPECT_EQ(http->requestsTo(kListPath).size(), 3u);
    // A disappearance stops the timer: 45 s later there is still no fourth request, and the timer
    // reference is null.
    screen->beginAppearanceTransition(false, false);
    screen->endAppearanceTransition();
    loop().advance(3 * 15);
    EXPECT_EQ(http->requestsTo(kListPath).size(), 3u);
    EXPECT_EQ(screen->updateInfo(), nullptr);
}

TEST_F(MainVCTest, AFailedFetchHidesTheOverlayAndKeepsEverything) {
    store("ABCD2345", 100, {{"title", "Hall"}});
    replyWith(json::array({{{"code", "ABCD2345"}, {"online", "1"}, {"title", "Hall"}}}));
    openList();
    // The failure arrives after 1 s, so the overlay can be seen between request and failure.
    http->respond(kListPath, {.error = net::HttpError::transport("offline"), .delay = 1});
    screen->getCodesList();
    EXPECT_TRUE(overlayShown());
    loop().advance(1);
    EXPECT_FALSE(overlayShown());
    EXPECT_THAT(listedCodes(), ElementsAre("ABCD2345"));
    // The online state "1" from the first merge is kept through the failed fetch.
    EXPECT_EQ(screen->qzOnlineByCode().at("ABCD2345"), "1");
    EXPECT_EQ(storedRecord("ABCD2345")->titleString(), "Hall");
}

// ---- merge ----

TEST_F(MainVCTest, TheMergeAddsNewCodesOnTopAndKeepsUnlistedOnes) {
    store("OLDR2345", 100, {{"title", "Porch"}, {"bat_level", "40"}});
    // Stored with a title and a battery level; the reply carries neither, and last_online_ago
    // "120" becomes the number 120.
    replyWith(json::array({{{"code", "OLDR2345"}, {"online", "0"}, {"last_online_ago", "120"}}}));
    openList();
    EXPECT_EQ(screen->qzOnlineByCode().at("OLDR2345"), "0");

    const double now = base::Clock::wallTime();
    // The code comes lower-case and is stored upper-cased, above the older record.
    replyWith(json::array({{{"code", "newr2345"},
                            {"online", "1"},
                            {"title", "Garden"},
                            {"bat_level", "85"},
                            {"is_charging", "1"},
                            {"network_type", "WiFi"}}}));
    fetch();
    EXPECT_THAT(listedCodes(), ElementsAre("NEWR2345", "OLDR2345"));
    const auto added = storedRecord("NEWR2345");
    ASSERT_TRUE(added);
    // A new record's created time is the merge's wall time, within a second of the time read
    // before the fetch.
    EXPECT_NEAR(added->created().value_or(0), now, 1);
    EXPECT_EQ(added->titleString(), "Garden");
    EXPECT_EQ(added->charge(), "85");
    EXPECT_EQ(added->isCharging(), "1");
    EXPECT_EQ(added->networkType(), "WiFi");
    // OLDR2345 is not in this reply: its record, its created time 100 and its online and last-seen
    // values stay as they were.
    EXPECT_EQ(storedRecord("OLDR2345")->titleString(), "Porch");
    EXPECT_EQ(storedRecord("OLDR2345")->created(), 100);
    EXPECT_EQ(screen->qzOnlineByCode().at("OLDR2345"), "0") << "the last known state of an unlisted code stays";
    EXPECT_EQ(screen->qzAgoByCode().at("OLDR2345"), 120);
}

TEST_F(MainVCTest, OnlineAndLastSeenValuesThatAreNotTextReadAsUnknown) {
    struct Case {
        json online;
        json ago;
        std::string storedOnline;
        int64_t storedAgo;
    };
    // Only text is taken: a number for online reads as empty and a number for last_online_ago as
    // -1. Missing fields give empty and -1; online text is kept as sent, even "yes"; " 9 s" yields
    // 9.
    const Case cases[] = {
        {"1", "75", "1", 75},
        {1, "", "", -1},
        {json(), json(), "", -1},
        {"0", 30, "0", -1},
        {"yes", " 9 s", "yes", 9},
    };
    replyWith(json::array());
    openList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.online.dump() + " " + c.ago.dump());
        json entry = {{"code", "ABCD2345"}};
        // A null field in a case leaves that key out of the entry altogether.
        if (!c.online.is_null()) entry["online"] = c.online;
        if (!c.ago.is_null()) entry["last_online_ago"] = c.ago;
        replyWith(json::array({entry}));
        // Every case merges into the same record, so each one overwrites the previous case's
        // values.
        fetch();
        EXPECT_EQ(screen->qzOnlineByCode().at("ABCD2345"), c.storedOnline);
        EXPECT_EQ(screen->qzAgoByCode().at("ABCD2345"), c.storedAgo);
    }
}

TEST_F(MainVCTest, EntriesWithoutAWellFormedCodeAreSkippedAndTheRestMerged) {
    replyWith(json::array());
    openList();
    // A non-object entry, an entry with no code, an empty code, a code with slashes and a numeric
    // code are each skipped.
    replyWith(json::array({"text",
                           {{"title", "no code"}},
                           {{"code", ""}},
                           {{"code", "AB/../CD"}},
                           {{"code", 12345678}},
                           {{"code", "GOOD2345"}, {"title", 7}, {"bat_level", "55"}}}));
    fetch();
    EXPECT_THAT(listedCodes(), ElementsAre("GOOD2345"));
    EXPECT_EQ(storedRecord("GOOD2345")->charge(), "55");
    // The numeric title is not text, so the title is left unset while bat_level "55" is still
    // taken.
    EXPECT_EQ(storedRecord("GOOD2345")->titleString(), std::nullopt);
}

TEST_F(MainVCTest, ARenamedCameraKeepsItsNameUntilTheServiceReportsIt) {
    store("ABCD2345", 100, {{"title", "Old"}});
    replyWith(json::array({{{"code", "ABCD2345"}, {"title", "Old"}}}));
    http->respond(MainVC::kRenameEndpoint, {.body = "{}"});
    openList();
    tapEdit();
    // Types Garden into the first row's name field and confirms it with the return key, which
    // sends the rename.
    ASSERT_TRUE(retype(*cell(0)->titleLabel(), "Garden"));
    ASSERT_TRUE(pressReturnKey());
    loop().runUntilIdle();

    fetch();
    // The service still reports Old, but the stored name stays Garden because the code is among
    // the pending names.
    EXPECT_EQ(storedRecord("ABCD2345")->titleString(), "Garden");
    EXPECT_EQ(screen->qzPendingNames().count("ABCD2345"), 1u);

    replyWith(json::array({{{"code", "ABCD2345"}, {"title", "Garden"}}}));
    fetch();
    // Once the service reports Garden the pending entry is dropped, so from then on the service's
    // name wins.
    EXPECT_EQ(screen->qzPendingNames().count("ABCD2345"), 0u);

    replyWith(json::array({{{"code", "ABCD2345"}, {"title", "Renamed elsewhere"}}}));
    fetch();
    EXPECT_EQ(storedRecord("ABCD2345")->titleString(), "Renamed elsewhere");
}

TEST_F(MainVCTest, OnlyTheFirstMergeMarksTheListedCamerasAsSeen) {
    auto& defaults = base::UserDefaults::standard();
    // A body that is not JSON has no data, yet the migration flag is still set.
    http->respond(kListPath, {.body = "not json"});
    openList();
    EXPECT_TRUE(defaults.boolForKey(MainVC::kPairMuteMigratedKey)) << "a reply without data still migrates";

    // Clearing the flag makes the next merge count as the first, so both listed codes are marked
    // as seen.
    defaults.setBool(false, MainVC::kPairMuteMigratedKey);
    replyWith(json::array({{{"code", "ABCD2345"}}, {{"code", "EFGH2345"}}}));
    fetch();
    EXPECT_TRUE(defaults.boolForKey("qzCamSeen_ABCD2345"));
    EXPECT_TRUE(defaults.boolForKey("qzCamSeen_EFGH2345"));

    replyWith(json::array({{{"code", "ABCD2345"}}, {{"code", "JKMN2345"}}}));
    fetch();
    // That merge set the flag again, so a newly listed code is not marked.
    EXPECT_FALSE(defaults.boolForKey("qzCamSeen_JKMN2345"));
}

// A long list is one settings write and one database transaction, at the first merge (which
// marks every camera as seen) and at a refresh that changes every camera, with every record right.
TEST_F(MainVCTest, AMergedListOfThousandsIsOneSettingsWriteAndOneTransaction) {
    for (const int cameras : {5000, 20000}) {
        SCOPED_TRACE(cameras);
        auto listOf = [cameras](const std::string& battery) {
            json data = json::array();
            for (int i = 0; i < cameras; ++i) {
                // Codes are C plus seven digits: 10000000 + i with its leading 1 dropped, so i = 7
                // gives C0000007.
                const std::string code = "C" + std::to_string(10000000 + i).substr(1);
                data.push_back({{"code", code}, {"online", "1"}, {"title", "Cam " + code},
                                {"bat_level", battery}, {"network_type", "WiFi"}});
            }
            return data;
        };
        auto& defaults = base::UserDefaults::standard();
        // C0000007 is stored before the list arrives, to check that it is updated and keeps its
        // created time 100.
        store("C0000007", 100, {{"title", "Kept"}});
        replyWith(json::array());
        openList();
        // With the flag cleared, the measured fetch is the first merge and marks every camera as
        // seen.
        defaults.setBool(false, MainVC::kPairMuteMigratedKey);
        // Running idle here keeps writes pending from opening and from the flag change out of the
        // measured counts.
        loop().runUntilIdle();
        auto database = store::Database::defaultDatabase();

        replyWith(listOf("40"));
        const uint64_t writesBefore = defaults.fileWrites();
        const uint64_t transactionsBefore = database->committedTransactions();
        fetch();
        EXPECT_EQ(defaults.fileWrites() - writesBefore, 1u);
        EXPECT_EQ(database->committedTransactions() - transactionsBefore, 1u);
        EXPECT_EQ(screen->codes().size(), size_t(cameras));
        EXPECT_TRUE(defaults.boolForKey("qzCamSeen_C0000000"));
        // The last code: cameras - 1 + 10000000 with its leading 1 dropped, so 4999 gives
        // C0004999.
        EXPECT_TRUE(defaults.boolForKey("qzCamSeen_C" + std::to_string(cameras - 1 + 10000000).substr(1)));
        EXPECT_EQ(storedRecord("C0000007")->created(), 100) << "a stored camera is updated, not added again";
        EXPECT_EQ(storedRecord("C0000007")->titleString(), "Cam C0000007");
        EXPECT_EQ(storedRecord("C0004999")->charge(), "40");

        // Every camera's battery goes from 40 to 41: the seen flags are already set, so no
        // settings write, but still one transaction.
        replyWith(listOf("41"));
        const uint64_t refreshWrites = defaults.fileWrites();
        const uint64_t refreshTransactions = database->committedTransactions();
        fetch();
        EXPECT_EQ(defaults.fileWrites() - refreshWrites, 0u) << "nothing of the settings changed";
        EXPECT_EQ(database->committedTransactions() - refreshTransactions, 1u);
        EXPECT_EQ(storedRecord("C0004999")->charge(), "41");
        EXPECT_EQ(screen->codes().size(), size_t(cameras));

        screen.reset();
        loop().runUntilIdle();
        // The screen is released and every record removed, so the next size starts from an empty
        // store.
        database->write([&] { database->removeAll(); });
    }
}

// On a full disk SQLite gives the list's transaction up: the merge ends at the first record that
// does not fit, with one line, and the stored list stays as it was, refresh after refresh.
TEST_F(MainVCTest, AMergeOnAFullStoreEndsOnceAndKeepsTheStoredList) {
    FullStore disk;
    store("OLDA2345", 100, {{"title", "Porch"}, {"bat_level", "40"}});
    store("OLDB2345", 200, {{"title", "Hall"}});
    replyWith(json::array());
    openList();
    // The store is filled only after the list has opened normally.
    disk.fill();

    // One update of a stored camera plus 2000 new ones, each with 200 extra characters in its
    // title, more than the filled store takes.
    json list = json::array({{{"code", "OLDA2345"}, {"title", "Renamed"}, {"bat_level", "90"}}});
    for (int i = 0; i < 2000; ++i) {
        const std::string code = "N" + std::to_string(10000000 + i).substr(1);
        list.push_back({{"code", code}, {"online", "1"}, {"title", "Camera " + code + std::string(200, 'x')}});
    }
    for (int refresh = 1; refresh <= 2; ++refresh) {
        SCOPED_TRACE(refresh);
        replyWith(list);
        base::Log::startCapture();
        fetch();
        const auto lines = base::Log::stopCapture();
        std::vector<std::string> listLines;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(listLines),
                     [](const std::string& line) { return line.starts_with("[list]"); });
        ASSERT_EQ(listLines.size(), 1u) << testing::PrintToString(lines);
        EXPECT_THAT(listLines[0], testing::HasSubstr("full"));
        // Order, OLDA2345's title and battery, and the absence of any new record all show that the
        // stored list is unchanged.
        EXPECT_THAT(listedCodes(), ElementsAre("OLDB2345", "OLDA2345"));
        EXPECT_EQ(storedRecord("OLDA2345")->titleString(), "Porch");
        EXPECT_EQ(storedRecord("OLDA2345")->charge(), "40");
        EXPECT_FALSE(storedRecord("N0000000"));
        EXPECT_FALSE(overlayShown());
    }
}

TEST_F(MainVCTest, ThePushTagIsSeededWithTheNewestCameraButNeverThePhonesOwn) {
    auto& defaults = base::UserDefaults::standard();
    auto& push = sys::PushService::shared();

    // PHON2345 is the phone's own code, the user_id in every request, and the newest stored
    // record.
    store("PHON2345", 200);
    store("ABCD2345", 100);
    replyWith(json::array());
    openList();
    // With the phone's own code newest, two merges set no tag, and the repeated journal event
    // appears only once.
    fetch();
    EXPECT_TRUE(push.tagOperations().empty());
    EXPECT_EQ(defaults.stringForKey(MainVC::kPushTagCodeKey), std::nullopt);
    const auto events = phone.journal();
    EXPECT_EQ(std::count(events.begin(), events.end(), "mon_selfwatch_no_tag"), 1)
        << "a repeated journal event is written once";

    // NEWR2345 is added with the current time, which makes it newest: translationID is set to it
    // and it is kept under kPushTagCodeKey.
    replyWith(json::array({{{"code", "NEWR2345"}}}));
    fetch();
    ASSERT_EQ(push.tagOperations().size(), 1u);
    EXPECT_EQ(push.tagOperations()[0].key, "translationID");
    EXPECT_EQ(push.tagOperations()[0].value, "NEWR2345");
    EXPECT_EQ(defaults.stringForKey(MainVC::kPushTagCodeKey), "NEWR2345");
    EXPECT_EQ(phone.journal().back(), "mon_push_tag_seed");

    // An even newer camera does not replace the stored tag code: still one tag operation.
    store("LAST2345", base::Clock::wallTime() + 10);
    fetch();
    EXPECT_EQ(push.tagOperations().size(), 1u) << "a stored tag code is kept";
}

// ---- ad pop-up ----

TEST_F(MainVCTest, TheAdScreenComesEveryFifthAppearanceCountedWithTheHomeScreen) {
    // AdController is registered as a plain view controller, so the pop-up presents without its
    // own view.
    ui::Storyboard::main()->registerViewController("AdController", [] { return std::make_shared<ui::ViewController>(); });
    auto& defaults = base::UserDefaults::standard();
    settings().setShowAdsPopupClick(5);
    replyWith(json::array());

    // Counter 3 plus this appearance gives 4, below the 5 set above, so nothing is presented.
    defaults.setInteger(3, MainVC::kAdCounterKey);  // three appearances of the home screen
    openList();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(defaults.integerForKey(MainVC::kAdCounterKey), 4);

    screen = nullptr;
    // The next appearance reaches 5 with the pop-up on: the ad screen is presented and the counter
    // goes back to 0.
    settings().setShowAdsPopup(true);
    openList();
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_NE(screen->presentedViewController(), nullptr);
    EXPECT_EQ(defaults.integerForKey(MainVC::kAdCounterKey), 0);

    settings().setShowAdsPopup(false);
    // 7 becomes 8: with the pop-up off the counter is not reset even at 5 or more.
    defaults.setInteger(7, MainVC::kAdCounterKey);
    screen = nullptr;
    openList();
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    EXPECT_EQ(defaults.integerForKey(MainVC::kAdCounterKey), 8) << "with the pop-up off the count keeps rising";
}

// ---- rows ----

TEST_F(MainVCTest, TheAdRowHeadsTheListAndCamerasAreNamedByPosition) {
    // With ads in the list, two cameras make three rows: the ad row first.
    settings().setShowAdsInMonotor(true);
    store("ABCD2345", 200, {{"title", ""}});
    store("EFGH2345", 100, {{"title", "Porch"}});
    replyWith(json::array());
    openList();
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 3);
    EXPECT_EQ(screen->mainTable()->rectForRow({0, 1}).height(), 220);
    auto ad = cell(0);
    ASSERT_TRUE(ad && ad->bannerView());
    EXPECT_EQ(ad->bannerView()->adUnitID(), MainVC::kDefaultBannerAdUnit);
    EXPECT_EQ(ad->bannerView()->rootViewController(), screen);
    EXPECT_THAT(sys::Ads::shared().bannerRequests(), ElementsAre(Pair(std::string(MainVC::kDefaultBannerAdUnit), Gt(0u))))
        << "every drawing of the ad row asks for a new ad";

    ASSERT_TRUE(cell(1) && cell(2));
    // An empty title gives My Cam and the camera's position, 1 here; the label's tag is the
    // camera's index, 0 and 1.
    EXPECT_EQ(cell(1)->titleLabel()->text(), "My Cam 1");
    EXPECT_EQ(cell(1)->titleLabel()->tag(), 0);
    EXPECT_EQ(cell(1)->codeLabel()->text(), "ABCD2345");
    EXPECT_EQ(cell(2)->titleLabel()->text(), "Porch");
    EXPECT_EQ(cell(2)->titleLabel()->tag(), 1);
    // Outside editing mode the name field is disabled, and the screen is its delegate.
    EXPECT_FALSE(cell(2)->titleLabel()->isEnabled());
    EXPECT_EQ(cell(2)->titleLabel()->delegate(), screen);
}

TEST_F(MainVCTest, TheBatteryLineShowsLevelAndNetworkWithARedOrWhiteFill) {
    struct Case {
        json entry;
        std::string text;
        bool red;
        double fillWidth;
        double chargingAlpha;
    };
    // Fill width is 16 times the level over 100, capped at 16: 19 gives 3.04, 20 gives 3.2, 150
    // gives 16. Below 20, or with no level or -100, the fill is red, and with no level the text
    // shows a dash.
    const Case cases[] = {
        {{{"bat_level", "19"}, {"network_type", "LTE"}}, "LTE | 19% ", true, 3.04, 0},
        {{{"bat_level", "20"}, {"network_type", "LTE"}, {"is_charging", "1"}}, "LTE | 20% ", false, 3.2, 1},
        {{{"bat_level", "100"}, {"network_type", "WiFi"}, {"is_charging", "0"}}, "WiFi | 100% ", false, 16, 0},
        {{{"bat_level", "150"}, {"network_type", "5G"}}, "5G | 150% ", false, 16, 0},
        {json::object(), "— | —% ", true, 0, 0},
        // A machine without a battery: no level, or an older camera's -100.
        {{{"bat_level", ""}, {"network_type", "WiFi"}}, "WiFi | —% ", true, 0, 0},
        {{{"bat_level", "-100"}, {"network_type", "WiFi"}}, "WiFi | —% ", true, 0, 0},
    };
    replyWith(json::array());
    openList();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto database = store::Database::defaultDatabase();
        // Removing every record makes each case's entry a new record instead of merging onto the
        // previous case's values.
        database->write([&] { database->removeAll(); });
        json entry = c.entry;
        entry["code"] = "ABCD2345";
        replyWith(json::array({entry}));
        fetch();
        auto row = cell(0);
        ASSERT_TRUE(row);
        const auto parts = tagged(*row, MainCell::kBatteryLineTag);
        // Five tagged parts: the label first, the outline second, the charging mark fourth and the
        // fill fifth.
        ASSERT_EQ(parts.size(), 5u) << "an earlier drawing's line is removed first";
        auto label = std::dynamic_pointer_cast<ui::Label>(parts[0]);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), c.text);
        const auto& outline = parts[1];
        const auto& fill = parts[4];
        EXPECT_EQ(outline->frame().x(), label->frame().maxX());
        // The outline sits 50 above the bottom of the 220-high row, at 170.
        EXPECT_EQ(outline->frame().y(), 220 - 50);
        EXPECT_NEAR(fill->frame().width(), c.fillWidth, 1e-9);
        // The fill starts 2 inside the outline.
        EXPECT_EQ(fill->frame().x(), outline->frame().x() + 2);
        EXPECT_EQ(fill->backgroundColor(), c.red ? ui::Color::red() : ui::Color::white());
        EXPECT_EQ(parts[3]->alpha(), c.chargingAlpha);
        for (const auto& part : parts) EXPECT_FALSE(part->isHidden());
    }
}

TEST_F(MainVCTest, TheOnlineStateDecidesBadgeCoverAlphaAndOfflinePlate) {
    struct Case {
        const char* name;
        std::optional<std::string> online;
        size_t statusViews;
        double coverAlpha;
    };
    const Case cases[] = {
        {"not listed", std::nullopt, 0, 1},
        {"unknown", "", 0, 1},
        {"online", "1", 1, 1},
        {"offline", "0", 2, 0.22},
    };
    store("ABCD2345", 100);
    replyWith(json::array());
    openList();
    // In this order: a code once listed keeps its last state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.online) {
            replyWith(json::array({{{"code", "ABCD2345"}, {"online", *c.online}}}));
            fetch();
        }
        auto row = cell(0);
        ASSERT_TRUE(row);
        const auto status = tagged(*row, MainCell::kStatusTag);
        // Not listed or unknown gives no status views; online gives a badge; offline gives a badge
        // and a plate and dims the cover to 0.22.
        EXPECT_EQ(status.size(), c.statusViews);
        EXPECT_EQ(row->translationCover()->alpha(), c.coverAlpha);
        if (!status.empty()) {
            const auto& badge = status[0];
            // The badge ends 25 from the row's right edge, 18 below its top.
            EXPECT_EQ(badge->frame().maxX(), row->bounds().width() - 25);
            EXPECT_EQ(badge->frame().y(), 18);
        }
        if (status.size() == 2) {
            EXPECT_FALSE(status[1]->isUserInteractionEnabled());
            // The plate sits 6 above the row's middle and lets touches through.
            EXPECT_EQ(status[1]->center().y, row->bounds().height() / 2 - 6);
        }
    }
}

TEST_F(MainVCTest, InEditingModeRowsLoseTheBatteryLineAndKeepTheirBadges) {
    store("ABCD2345", 100, {{"bat_level", "50"}});
    replyWith(json::array({{{"code", "ABCD2345"}, {"online", "0"}}}));
    openList();
    // Offline before editing: badge and plate.
    ASSERT_EQ(tagged(*cell(0), MainCell::kStatusTag).size(), 2u);

    tapEdit();
    auto row = cell(0);
    // Editing mode drops the battery line but keeps the badge and plate.
    EXPECT_TRUE(tagged(*row, MainCell::kBatteryLineTag).empty());
    EXPECT_EQ(tagged(*row, MainCell::kStatusTag).size(), 2u);
    EXPECT_TRUE(row->titleLabel()->isEnabled());
    EXPECT_EQ(row->titleLabel()->returnKeyType(), ui::ReturnKeyType::done);
    ASSERT_TRUE(row->titleLabel()->leftView() && row->titleLabel()->rightView());
    // A 30x18 pencil view sits inside the name field as its right view.
    EXPECT_EQ(row->titleLabel()->rightView()->frame().size, (ui::Size{30, 18}));
    EXPECT_EQ(row->titleLabel()->rightView()->superview(), row->titleLabel());

    tapEdit();
    row = cell(0);
    EXPECT_FALSE(row->titleLabel()->isEnabled());
    EXPECT_EQ(row->titleLabel()->leftView(), nullptr);
    // Leaving editing mode removes the left view, hides the right view and redraws the five
    // battery line parts.
    EXPECT_EQ(row->titleLabel()->rightViewMode(), MainCellNameField::ViewMode::never);
    EXPECT_EQ(tagged(*row, MainCell::kBatteryLineTag).size(), 5u);
}

// Each row shows its own camera's state, whatever cell the table hands it and in editing mode too:
// a reused cell once kept the badge and plate of the camera it showed before.
TEST_F(MainVCTest, EveryRowShowsItsOwnStateAcrossReloadsInAndOutOfEditingMode) {
    struct Camera {
        const char* code;
        std::optional<std::string> online;  // none: not listed by the service
        std::optional<ui::Color> cover;     // none: the cover request brings nothing
    };
    // An online camera with a red cover, an offline one without a cover, an offline one with a
    // blue cover and an unlisted one without a cover.
    const Camera cameras[] = {
        {"ONLN2345", "1", ui::Color::red()},
        {"OFFL2345", "0", std::nullopt},
        {"OFFC2345", "0", ui::Color::blue()},
        {"UNKN2345", std::nullopt, std::nullopt},
    };
    json listed = json::array();
    for (size_t index = 0; index < std::size(cameras); ++index) {
        const auto& camera = cameras[index];
        // Created 400, 300, 200, 100, so the table shows the cameras in array order.
        store(camera.code, 400 - 100 * static_cast<double>(index));
        if (camera.online) listed.push_back({{"code", camera.code}, {"online", *camera.online}, {"last_online_ago", "120"}});
        // Each camera's cover reply is a PNG of its colour or an empty body.
        http->respond(std::string(camera.code) + ".jpg", {.body = camera.cover ? pngBytes(*camera.cover) : ""});
    }
    replyWith(listed);
    openList();

    auto expectOwnStates = [&](const std::string& when) {
        SCOPED_TRACE(when);
        // The cameras are the last rows, after any ad row, so the first is the row count minus
        // four.
        const int firstCamera = screen->mainTable()->numberOfRows(0) - static_cast<int>(std::size(cameras));
        for (size_t index = 0; index < std::size(cameras); ++index) {
            const auto& camera = cameras[index];
            SCOPED_TRACE(camera.code);
            // A row scrolled into sight asks for its cover again.
            screen->mainTable()->scrollToRow({0, firstCamera + static_cast<int>(index)});
            loop().runUntilIdle();
            auto row = cell(firstCamera + static_cast<int>(index));
            ASSERT_TRUE(row);
            ASSERT_EQ(row->codeLabel()->text(), camera.code);
            const auto status = tagged(*row, MainCell::kStatusTag);
            const bool offline = camera.online == "0";
            // Two status views for offline, one for online, none for an unlisted camera.
            ASSERT_EQ(status.size(), camera.online ? (offline ? 2u : 1u) : 0u);
            if (camera.online) {
                const auto badgeLabels = views::children<ui::Label>(*status[0]);
                ASSERT_FALSE(badgeLabels.empty());
                EXPECT_EQ(badgeLabels.front()->text(), offline ? "Offline" : "Online");
            }
            // Only offline dims the cover to 0.22; online and unlisted stay at 1.
            EXPECT_EQ(row->translationCover()->alpha(), offline ? 0.22 : 1);
            const auto cover = row->translationCover()->image();
            ASSERT_EQ(cover != nullptr, camera.cover.has_value());
            if (cover) {
                EXPECT_EQ(cover->pixelAt(0, 0), *camera.cover);
            }
            // The placeholder hides exactly when a cover picture came.
            EXPECT_EQ(row->placeholderImage()->isHidden(), camera.cover.has_value());
            // The plate's crossed-out camera takes the place of the placeholder's mark.
            EXPECT_EQ(row->placeholderImage()->image() != nullptr, !offline);
            const auto pencil = row->titleLabel()->rightView();
            // A pencil belongs to this row's own field exactly while the screen is editing.
            EXPECT_EQ(pencil && pencil->superview() == row->titleLabel(), screen->isNowEditing())
                << "each name field shows its own pencil in editing mode";
        }
    };
    expectOwnStates("first drawing");
    fetch();
    expectOwnStates("after a merge");
    tapEdit();
    expectOwnStates("in editing mode");
    // A camera paired meanwhile comes on top: every row moves down into another cell.
    store("NEWC2345", 1000);
    http->respond("NEWC2345.jpg", {.body = ""});
    // Reloading from the database puts NEWC2345 on top, which moves each camera into the cell of
    // the row below.
    screen->loadCodesFromDatabase();
    loop().runUntilIdle();
    expectOwnStates("in editing mode, moved down a row");
    // A second reload with nothing changed checks cells redrawn in place.
    screen->loadCodesFromDatabase();
    loop().runUntilIdle();
    expectOwnStates("in editing mode, reloaded");
    tapEdit();
    expectOwnStates("out of editing mode");
}

TEST_F(MainVCTest, CoversAreAskedForWithoutCacheAndFallBackToTheLoader) {
    store("ABCD2345", 100);
    replyWith(json::array());
    const std::string png = pngBytes();
    http->respond("ABCD2345.jpg", {.body = png});
    openList();
    auto covers = http->requestsTo("ABCD2345.jpg");
    ASSERT_FALSE(covers.empty());
    // Covers are fetched by code from the uploads folder, with no-cache headers and a random r
    // query between 0 and 999999.
    EXPECT_EQ(covers[0].path(), "http://zorvik.localhost:9/uploads/ABCD2345.jpg");
    EXPECT_EQ(covers[0].headers.at("Cache-Control"), "no-cache");
    EXPECT_EQ(covers[0].headers.at("Pragma"), "no-cache");
    const int random = std::stoi(covers[0].query().at("r"));
    EXPECT_GE(random, 0);
    EXPECT_LE(random, 999999);
    auto row = cell(0);
    ASSERT_TRUE(row->translationCover()->image());
    EXPECT_EQ(row->translationCover()->image()->pixelWidth(), 4);

    // A reload shows the cover from the earlier drawing at once, with the shading visible.
    screen->mainTable()->reloadData();
    EXPECT_TRUE(cell(0)->placeholderImage()->isHidden()) << "a cover from the earlier drawing shows at once";
    EXPECT_FALSE(cell(0)->gradView1()->isHidden());

    // After clear, an undecodable body is queued and then a transport error, both for the same
    // file.
    http->clear();
    http->respond("ABCD2345.jpg", {.body = "not a picture"}, 1);
    http->respond("ABCD2345.jpg", {.error = net::HttpError::transport("refused")}, 1);
    screen->mainTable()->reloadData();
    loop().runUntilIdle();
    // The undecodable body makes the loader ask again, so both queued replies are used and the
    // error line is logged.
    EXPECT_EQ(http->requestsTo("ABCD2345.jpg").size(), 2u) << "the loader asks the same file again";
    const auto lines = base::Log::captured();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Error req cover image = refused"), lines.end());
}

// A camera without a cover (the service answers 404, to the list and to the loader): the card
// keeps its placeholder state, unshaded, through the refreshes that follow.
TEST_F(MainVCTest, ACoverThatIsNotThereKeepsThePlaceholderStateThroughRefreshes) {
    store("ABCD2345", 100);
    replyWith(json::array({{{"code", "ABCD2345"}, {"online", "0"}}}));
    // The cover answers 404 with an HTML body.
    http->respond("ABCD2345.jpg", {.statusCode = 404, .body = "<html>not found</html>"});
    openList();
    for (int refresh = 0; refresh < 2; ++refresh) {
        SCOPED_TRACE(refresh);
        fetch();
        loop().runUntilIdle();
        auto row = cell(0);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->placeholderImage()->isHidden()) << "the card's placeholder shows";
        EXPECT_TRUE(row->gradView1()->isHidden()) << "no shading without a cover";
        EXPECT_TRUE(row->gradView2()->isHidden());
    }
    // The missing cover is asked for again and again, at least four times, while the card keeps
    // its placeholder and no shading.
    EXPECT_GE(http->requestsTo("ABCD2345.jpg").size(), 4u);
    screen_look::keepPicture(*screen->view(), "camera-list-without-cover");
}

// Two covers within the decoding budget held every refresh of the list for seconds: each was decoded
// on the main thread. A cover decodes on a worker; while the worker is busy the list keeps drawing
// with the placeholder, and the picture shows once decoded.
TEST_F(MainVCTest, ACoverDecodesOffTheMainThreadWhileTheListGoesOnDrawing) {
    auto worker = base::SerialQueue::create("held-decoding");
    ui::ImageDecoding::setQueueForTesting(worker);
    std::promise<void> release;
    // The worker's first task waits on the future, so any decode queued after it waits until
    // release is set.
    worker->async([held = release.get_future().share()] { held.wait(); });
    store("ABCD2345", 100);
    replyWith(json::array());
    http->respond("ABCD2345.jpg", {.body = pngBytes(ui::Color::red())});
    openList();
    const auto row = cell(0);
    ASSERT_TRUE(row);
    ASSERT_FALSE(http->requestsTo("ABCD2345.jpg").empty()) << "the cover's reply is in";
    const auto cover = row->translationCover();
    // The cover's centre in the screen view's coordinates, where the rendered picture is sampled.
    const auto centre = cover->convertPoint({cover->bounds().midX(), cover->bounds().midY()}, screen->view().get());
    auto coverIsRed = [&] {
        const auto picture = ui::Renderer::render(*screen->view());
        const auto pixel = picture->pixelAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
        // Red means r above 0.9 with g and b below 0.1.
        return pixel.r > 0.9 && pixel.g < 0.1 && pixel.b < 0.1;
    };

    // Five idle runs while the decode is held: the list keeps drawing, with the placeholder and no
    // red.
    for (int draw = 0; draw < 5; ++draw) {
        loop().runUntilIdle();
        EXPECT_FALSE(coverIsRed()) << "draw " << draw << ": the list draws while the decode waits";
        EXPECT_FALSE(row->placeholderImage()->isHidden());
    }
    release.set_value();
    // Once released, the decode completes and the cover is set within the limit given.
    ASSERT_TRUE(loop().runUntil([&] { return cover->image() != nullptr; }, 10));
    EXPECT_TRUE(coverIsRed());
    EXPECT_TRUE(row->placeholderImage()->isHidden());
}

// A row's cell is reused for another camera while the first camera's cover is still on its way:
// the late picture must not land on the other camera's row.
TEST_F(MainVCTest, ALateCoverReplyNeverLandsOnARowReusedForAnotherCamera) {
    store("ABCD2345", 100);
    replyWith(json::array());
    // ABCD2345's red cover arrives 2 s late; QRST2345's blue one comes at once.
    http->respond("ABCD2345.jpg", {.body = pngBytes(ui::Color::red()), .delay = 2});
    http->respond("QRST2345.jpg", {.body = pngBytes(ui::Color::blue())});
    openList();
    const auto first = cell(0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->translationCover()->image()) << "the cover is still on its way";

    auto database = store::Database::defaultDatabase();
    // ABCD2345 is replaced by QRST2345, and the reload hands the same cell to the new camera.
    database->write([&] { database->remove(*storedRecord("ABCD2345")); });
    store("QRST2345", 200);
    screen->loadCodesFromDatabase();
    loop().runUntilIdle();
    const auto reused = cell(0);
    ASSERT_EQ(reused, first) << "the same cell now shows the other camera";
    EXPECT_EQ(reused->codeLabel()->text(), "QRST2345");
    ASSERT_TRUE(reused->translationCover()->image());
    EXPECT_EQ(reused->translationCover()->image()->pixelAt(0, 0), ui::Color::blue());

    // The late red reply now arrives, and the cell keeps the blue cover.
    loop().advance(2);
    loop().runUntilIdle();
    EXPECT_EQ(reused->translationCover()->image()->pixelAt(0, 0), ui::Color::blue()) << "the late red cover was not taken";
}

// A cover from the service whose header claims 65500x65500 pixels (17 GB) once took the whole
// process down; it is refused, asked for again by the loader, and the placeholder stays.
TEST_F(MainVCTest, ACoverClaimingHugeDimensionsKeepsThePlaceholder) {
    store("ABCD2345", 100);
    replyWith(json::array());
    std::ifstream file(ZORVIK_SOURCE_DIR "/fuzz/corpus/image/claims-65500x65500.jpg", std::ios::binary);
    const std::string hostile((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(hostile.empty());
    http->respond("ABCD2345.jpg", {.body = hostile});
    openList();
    loop().runUntilIdle();
    // Two requests: the first picture is refused and the loader asks again, with one refusal line
    // each time.
    EXPECT_EQ(http->requestsTo("ABCD2345.jpg").size(), 2u);
    EXPECT_FALSE(cell(0)->placeholderImage()->isHidden());
    const auto lines = base::Log::captured();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Image refused: 65500x65500 pixels is over the limit"), 2);
}

// The largest cover the service may send: 8192x4096 pixels (a sky over a field, with grain) in
// under 4 MiB, encoded as a camera encodes its snapshots.
std::string largestCover() {
    constexpr int kWidth = 8192, kHeight = 4096;
    // 8192 x 4096 x 4 bytes is 134,217,728, the 134 MB of a full-size copy.
    std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
    uint32_t grain = 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Each pixel steps the generator once; grain >> 30 keeps its top two bits, so noise is
            // 0 to 3.
            grain = grain * 1664525 + 1013904223;
            const int noise = static_cast<int>(grain >> 30);
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            // The sky's edge is half the height plus a sawtooth of 0 to 63 rows that repeats every
            // 512 columns.
            const bool sky = y < kHeight / 2 + (x % 512) / 8;
            pixel[0] = static_cast<uint8_t>(sky ? 200 + noise : 40 + noise);
            pixel[1] = static_cast<uint8_t>(sky ? 150 + y / 64 : 120 + noise * 4);
            pixel[2] = static_cast<uint8_t>(sky ? 90 + noise : 60 + x / 128);
            pixel[3] = 255;
        }
    }
    // The pixel buffer is encoded as BGRA with a stride of four bytes per pixel.
    return media::Jpeg::encodeBGRA(pixels.data(), kWidth, kHeight, size_t{kWidth} * 4, 0.9);
}

// Covers are kept at the size their rows show them: a full-size copy of the largest cover the
// service may send is 134 MB, and two of them stayed in memory for good. The resident memory after
// two such covers is within 50 MB of what it was before they came.
TEST_F(MainVCTest, TwoOfTheLargestCoversLeaveResidentMemoryWithin50MB) {
    store("ABCD2345", 100);
    store("QRST2345", 200);
    replyWith(json::array());
    const std::string cover = largestCover();
    // 4u << 20 is 4,194,304 bytes, 4 MiB.
    ASSERT_LT(cover.size(), 4u << 20);
    // Both replies are held back 1 s, so the baseline below is read before either cover arrives.
    for (const char* file : {"ABCD2345.jpg", "QRST2345.jpg"}) http->respond(file, {.body = cover, .delay = 1});
    openList();
    ASSERT_FALSE(http->requestsTo("ABCD2345.jpg").empty());
    ASSERT_FALSE(http->requestsTo("QRST2345.jpg").empty());
    ASSERT_FALSE(cell(0)->translationCover()->image()) << "the covers are still on their way";
    [[maybe_unused]] const double before = residentMiB();  // unchecked in the sanitizer tree

    loop().advance(1);
    loop().runUntilIdle();
    for (int row : {0, 1}) {
        ASSERT_TRUE(cell(row)->translationCover()->image()) << row;
        // The reported size stays the full 8192x4096.
        EXPECT_EQ(cell(row)->translationCover()->image()->size(), (ui::Size{8192, 4096}));
    }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer holds freed memory back for a while
    // The growth in MiB is turned into bytes and held under 50 million.
    EXPECT_LT((residentMiB() - before) * 1024 * 1024, 50e6);
#endif
}

TEST_F(MainVCTest, TextsFollowTheLanguageNotification) {
    replyWith(json::array());
    openList();
    EXPECT_EQ(screen->chooseLanguageButton()->title(), "English ▾");
    // The label is made stale by hand, so only the notification can bring the localized title
    // back.
    screen->mainTitle()->setText("stale");
    base::NotificationCenter::defaultCenter().post(MainVC::kUpdateLanguageNotification);
    EXPECT_EQ(screen->mainTitle()->text(), QZLocalizationSystem::sharedInstance().localizedStringForKey("monitoring.title", ""));
}

}  // namespace
