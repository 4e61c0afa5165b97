/*
 * Tests the event log screen against scripted replies to the push-history endpoint. The tests
 * cover the request it sends, which history entries it keeps, how a kept row is drawn, the empty
 * state, refetching on every appearance and the back button. Each test scripts the reply before
 * the screen appears, because pushing the screen is what starts the fetch. It then reads the
 * result back through the screen's data array or the drawn table rows.
 */
#include "recordings/EventLog.h"

#include "core/QZUserSettingsManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "recordings/EventLogCell.h"
#include "tests/recordings/RecordingsFixture.h"
#include "tests/support/Press.h"

using nlohmann::json;

namespace {

// Endpoint name used both to script replies and to look up the requests sent to it.
constexpr const char* kHistory = "get_push_history.php";

// One history item; the code has a default so tests that only care about time and type can leave
// it out.
json event(const std::string& created, const std::string& type, const std::string& code = "ABCD2345") {
    return {{"created", created}, {"push_type", type}, {"code", code}};
}

}  // namespace

class EventLogTest : public RecordingsTest {
public:
    // The reply is scripted before the screen is made and pushed, so the fetch started by the push
    // finds it; the new screen also replaces the fixture's screen field.
    std::shared_ptr<EventLog> openWith(const std::vector<json>& items) {
        replyWithItems(kHistory, items);
        screen = std::make_shared<EventLog>();
        push(screen);
        return screen;
    }
    std::vector<std::string> keptDates() const {
        std::vector<std::string> dates;
        for (const auto& entry : screen->dataArray()) dates.push_back(entry.date);
        return dates;
    }
    // Lays the table out first so the row's cell exists; the cast gives null when the row is drawn
    // by another cell class.
    std::shared_ptr<EventLogCell> row(int index) const {
        screen->mainTable()->layoutIfNeeded();
        return std::dynamic_pointer_cast<EventLogCell>(screen->mainTable()->cellForRow({0, index}));
    }

    std::shared_ptr<EventLog> screen;
};

TEST_F(EventLogTest, FetchesTheHistoryForTheSignedInUserBehindTheBusyOverlay) {
    http->respond(kHistory, {.body = json{{"data", json::array()}}.dump(), .delay = 1}, 1);
    screen = std::make_shared<EventLog>();
    push(screen);
    // The reply waits one second on the loop's clock, so right after the push the fetch is still
    // open and the overlay is up.
    EXPECT_TRUE(busyOverlayShown());
    const auto requests = http->requestsTo(kHistory);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path(), std::string(kApiBase) + "/get_push_history.php");
    EXPECT_EQ(requests[0].query().at("user_id"), kUserId);
    EXPECT_EQ(requests[0].query().at("token"), QZUserSettingsManager::sharedInstance().makeToken());
    EXPECT_EQ(screen->titleLabel()->text(), text("menu.event_log"));

    // Passing the delay delivers the empty reply, and running until idle lets its handler hide the
    // overlay.
    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_FALSE(busyOverlayShown());
}

TEST_F(EventLogTest, KeepsAnEntryOnlyWhenMinuteAndTypeBothDifferFromTheLastKept) {
    // Trace of the first case: 12:30:10 type 1 is kept. 12:30:50 repeats its minute and 12:31:05
    // its type, so both go. 12:31:20 type 2 differs in both and is kept. 13:31:00 type 1 differs
    // in type but shares minute 31, so only the minute field is compared, not the hour. In the
    // malformed case json(7) is dropped and "short" is kept as the first entry. The item with a
    // numeric created is unreadable like "short" and goes. 12:09 type 3 is kept.
    struct Case {
        const char* name;
        std::vector<json> items;
        std::vector<std::string> kept;
    } cases[] = {
        {"minute or type repeated",
         {event("2024-05-10 12:30:10", "1"), event("2024-05-10 12:30:50", "1"), event("2024-05-10 12:31:05", "1"),
          event("2024-05-10 12:31:20", "2"), event("2024-05-10 13:31:00", "1")},
         {"2024-05-10 12:30:10", "2024-05-10 12:31:20"}},
        {"alternating types in new minutes",
         {event("2024-05-10 12:01:00", "1"), event("2024-05-10 12:02:00", "2"), event("2024-05-10 12:03:00", "1"),
          event("2024-05-10 12:04:00", "2")},
         {"2024-05-10 12:01:00", "2024-05-10 12:02:00", "2024-05-10 12:03:00", "2024-05-10 12:04:00"}},
        {"same type an hour apart", {event("2024-05-10 12:01:00", "1"), event("2024-05-10 13:02:00", "1")},
         {"2024-05-10 12:01:00"}},
        {"compared with the last kept, not the previous item",
         {event("2024-05-10 12:01:00", "1"), event("2024-05-10 12:02:00", "1"), event("2024-05-10 12:02:30", "2")},
         {"2024-05-10 12:01:00", "2024-05-10 12:02:30"}},
        {"no order imposed", {event("2024-05-10 12:05:00", "1"), event("2024-05-09 08:01:00", "5")},
         {"2024-05-10 12:05:00", "2024-05-09 08:01:00"}},
        // Malformed items leave the screen usable; two unreadable minutes count as the same minute.
        {"malformed items",
         {json(7), event("short", "1"), json{{"created", 5}, {"push_type", "2"}}, event("2024-05-10 12:09:00", "3")},
         {"short", "2024-05-10 12:09:00"}},
    };
    // Each case pops back to the root first so one event log is on the stack at a time, and the
    // drawn row count must match the kept entries.
    for (const auto& c : cases) {
        navigation->popToRootViewController(false);
        openWith(c.items);
        EXPECT_EQ(keptDates(), c.kept) << c.name;
        EXPECT_EQ(screen->mainTable()->numberOfRows(0), static_cast<int>(c.kept.size())) << c.name;
    }
}

TEST_F(EventLogTest, ARowShowsTheEventTypeTimeAndCamera) {
    // With this zone the shown time reads the same clock time as the created value, drawn
    // hour:minute then day.month.year.
    useZone("UTC-1");
    // All seven items survive the filter: each differs from the one before in both minute and
    // type, and "bad" has an unreadable minute that differs from 35.
    openWith({event("2024-12-30 23:30:00", "1", "Q7R8S9T2"), event("2024-12-30 23:31:00", "2"),
              event("2024-12-30 23:32:00", "3"), event("2024-12-30 23:33:00", "5"), event("2024-12-30 23:34:00", "4"),
              event("2024-12-30 23:35:00", ""), event("bad", "1")});
    ASSERT_EQ(screen->mainTable()->numberOfRows(0), 7);
    EXPECT_EQ(row(0)->typeLabel()->text(), text("eventlog.motion"));
    EXPECT_FALSE(row(0)->typeLabel()->text().empty());
    EXPECT_EQ(row(0)->dateLabel()->text(), "23:30 30.12.2024");
    EXPECT_EQ(row(0)->codeLabel()->text(), "Q7R8S9T2");
    EXPECT_EQ(row(1)->typeLabel()->text(), text("eventlog.audio"));
    EXPECT_EQ(row(2)->typeLabel()->text(), text("eventlog.battery"));
    EXPECT_EQ(row(3)->typeLabel()->text(), text("eventlog.no_video"));
    // Types 4 and empty have no label of their own and both show an em dash.
    EXPECT_EQ(row(4)->typeLabel()->text(), "\u2014");
    EXPECT_EQ(row(5)->typeLabel()->text(), "\u2014");
    // An unreadable created value draws an empty date instead of dropping the row.
    EXPECT_EQ(row(6)->dateLabel()->text(), "");
    EXPECT_TRUE(screen->placeholderView()->isHidden());

    // After the press no row remains selected.
    ASSERT_TRUE(press(screen->mainTable()->cellForRow({0, 1})));
    EXPECT_FALSE(screen->mainTable()->indexPathForSelectedRow());
}

TEST_F(EventLogTest, AnEmptyOrUnreadableReplyShowsTheEmptyState) {
    // The four bodies are an empty list, text that is not JSON, an object with no data key and a
    // top-level array; each must end in the empty state.
    for (const char* body : {"{\"data\":[]}", "not json", "{\"status\":1}", "[1]"}) {
        navigation->popToRootViewController(false);
        replyWithBody(kHistory, body);
        screen = std::make_shared<EventLog>();
        push(screen);
        EXPECT_TRUE(screen->dataArray().empty()) << body;
        EXPECT_FALSE(screen->placeholderView()->isHidden()) << body;
        EXPECT_EQ(screen->plaholderLabel()->text(), text("eventlog.placeholder")) << body;
        EXPECT_FALSE(screen->plaholderLabel()->text().empty());
    }
}

TEST_F(EventLogTest, EveryAppearanceReplacesTheEntriesAndAFailureLeavesTheListEmpty) {
    openWith({event("2024-05-10 12:01:00", "1"), event("2024-05-10 12:02:00", "2")});
    ASSERT_EQ(screen->mainTable()->numberOfRows(0), 2);

    // A second appearance refetches and replaces the two entries with the one new entry instead of
    // adding to them.
    replyWithItems(kHistory, {event("2024-05-10 12:09:00", "3")});
    screen->viewWillAppear(false);
    loop().runUntilIdle();
    EXPECT_EQ(keptDates(), (std::vector<std::string>{"2024-05-10 12:09:00"}));

    // A failed request clears the list rather than keeping the last one, and the overlay still
    // goes away.
    replyWithFailure(kHistory);
    screen->viewWillAppear(false);
    loop().runUntilIdle();
    EXPECT_TRUE(screen->dataArray().empty());
    EXPECT_EQ(screen->mainTable()->numberOfRows(0), 0);
    EXPECT_FALSE(busyOverlayShown());
}

TEST_F(EventLogTest, TwoFetchesInFlightDoNotAddUp) {
    openWith({});
    // Both fetches get the same one-item reply after a second; the list ends with a single entry,
    // so the second answer replaces the first instead of appending.
    http->respond(kHistory, {.body = json{{"data", {event("2024-05-10 12:01:00", "1")}}}.dump(), .delay = 1}, 2);
    screen->viewWillAppear(false);
    screen->viewWillAppear(false);
    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_EQ(keptDates(), (std::vector<std::string>{"2024-05-10 12:01:00"}));
}

TEST_F(EventLogTest, TheBackButtonDismissesTheScreen) {
    screen = std::make_shared<EventLog>();
    replyWithItems(kHistory, {});
    // Presented rather than pushed, so the back button has to dismiss the screen rather than pop
    // it.
    rootScreen->present(screen, false);
    loop().runUntilIdle();
    ASSERT_EQ(rootScreen->presentedViewController(), screen);
    press(screen->backButtonControl());
    loop().advance(1);
    loop().runUntilIdle();
    EXPECT_FALSE(rootScreen->presentedViewController());
}
