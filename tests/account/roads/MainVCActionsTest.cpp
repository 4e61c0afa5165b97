// What the person does with the camera list: open a camera with what the list knows of it, rename
// and delete cameras, the editing mode, the return after the live view's Reconnect button and the
// way to code entry.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account/MainCell.h"
#include "account/QZButton.h"
#include "core/AppKeys.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ShareSheet.h"
#include "platform/desktop/TouchRouter.h"
#include "platform/ui/SwipeActionsView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/account/roads/PhoneScreensFixture.h"
#include "tests/support/Click.h"
#include "tests/support/Press.h"
#include "tests/support/look/ScreenLook.h"
#include "tests/support/Views.h"

using json = nlohmann::json;

namespace {

// Fixture for the camera list's actions. Every case starts past the first start with push
// permission authorized. The list member holds the screen openList found, and the helpers rename,
// tap, swipe and tear down through it.
class MainVCActionsTest : public PhoneScreensTest {
protected:
    void SetUp() override {
        PhoneScreensTest::SetUp();
        pastFirstStart();
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
    }

    // The list as the home screen's road shows it, its first fetch answered with `cameras`.
    std::shared_ptr<MainVC> openList(const json& cameras = json::array()) {
        // The answer is registered before launch so the list's first fetch gets it: a body with
        // code 200 and the given cameras as data.
        http->respond(MainVC::kCameraListEndpoint, {.body = json{{"code", 200}, {"data", cameras}}.dump()});
        launchHome();
        settle();
        press(home->watchButton());
        settle();
        // The cast gives null if something other than the camera list ended on top after the watch
        // button.
        list = std::dynamic_pointer_cast<MainVC>(top());
        return list;
    }

    MainCellNameField& nameFieldOfRow(int row) {
        // The row's cell is dereferenced without a check, so the row must have a cell on screen
        // when this is called.
        auto cell = std::dynamic_pointer_cast<MainCell>(list->mainTable()->cellForRow({0, row}));
        return *cell->titleLabel();
    }

    // The person puts the list in editing mode, types the row's new name over the old one and
    // ends the typing with the return key.
    void rename(int row, const std::string& typed) {
        // The edit button toggles the mode, as the tests that press it twice show, so it is
        // pressed only when the list is not already editing.
        if (!list->isNowEditing()) {
            ASSERT_TRUE(press(list->editButton()));
            settle();
        }
        // retype replaces the whole text of the field, and the return key ends the typing, which
        // commits the name.
        ASSERT_TRUE(retype(nameFieldOfRow(row), typed));
        ASSERT_TRUE(pressReturnKey());
        settle();
    }

    // A person's tap on the row, through the window's hit-testing.
    void tapRow(int row) {
        ASSERT_TRUE(press(list->mainTable()->cellForRow({0, row})));
        settle();
    }

    // A person's swipe to the left on the row and a tap on the Delete it reveals.
    void swipeToDelete(int row) {
        // A 200-point swipe to the left opens the row's actions, and the Delete they reveal is
        // pressed.
        ASSERT_TRUE(swipeLeft(*list->mainTable()->cellForRow({0, row}), 200));
        ASSERT_TRUE(press(revealedAction(row, "Delete")));
        settle();
    }

    // The button the row's swipe or delete control revealed with this title.
    std::shared_ptr<ui::Button> revealedAction(int row, const std::string& title) const {
        auto cell = list->mainTable()->cellForRow({0, row});
        // Gives null when the row has no cell or shows no actions, which makes the callers' press
        // assertions fail.
        if (!cell || !cell->swipeActionsView()) return nullptr;
        for (const auto& button : cell->swipeActionsView()->buttons()) {
            if (button->title() == title) return button;
        }
        return nullptr;
    }

    // The list, its stack and window gone, the requests sent and the stored cameras forgotten:
    // the next case starts afresh.
    void closeListAndForgetCameras() {
        // Besides the screens and recorded requests, every stored record is removed in one
        // database write, so stored cameras cannot carry into the next case.
        list.reset();
        navigation.reset();
        window.reset();
        home.reset();
        http->clear();
        auto database = store::Database::defaultDatabase();
        database->write([&] { database->removeAll(); });
        settle();
    }

    std::shared_ptr<MainVC> list;
};

TEST_F(MainVCActionsTest, ARowOpensTheLiveViewWithWhatTheListKnowsAndTheAdRowOpensNothing) {
    // With ads on, row 0 is the ad row and the camera moves to row 1.
    settings().setShowAdsInMonotor(true);
    const double now = base::Clock::wallTime();
    store("ABCD2345", now, {{"bat_level", "57"}, {"network_type", "wifi"}, {"title", "Porch"}});
    openList(json::array({{{"code", "ABCD2345"}, {"online", "1"}, {"last_online_ago", "12"}, {"bat_level", "57"},
                           {"network_type", "wifi"}, {"title", "Porch"}}}));
    ui::TableView& table = *list->mainTable();
    EXPECT_FALSE(list->canEditRow(table, {0, 0})) << "the ad row has no delete control";
    tapRow(0);
    EXPECT_EQ(top(), list) << "the ad row opens nothing";

    EXPECT_TRUE(list->canEditRow(table, {0, 1}));
    tapRow(1);
    auto live = liveView();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->inputs.codeValue, "ABCD2345");
    // The list's strings arrive typed: online "1" becomes true, last_online_ago "12" becomes 12,
    // bat_level "57" becomes 57.0, and network and title pass through as they are.
    EXPECT_EQ(live->inputs.qzKnownOnline, true);
    EXPECT_EQ(live->inputs.qzKnownAgo, 12);
    EXPECT_EQ(live->inputs.qzKnownBattery, 57.0);
    EXPECT_EQ(live->inputs.qzKnownNetwork, "wifi");
    EXPECT_EQ(live->inputs.qzKnownName, "Porch");
}

TEST_F(MainVCActionsTest, ARenameIsTrimmedStoredAndSentWithItsSpecialCharactersEncoded) {
    store("ABCD2345", base::Clock::wallTime(), {{"title", "Old"}});
    openList();
    // The cases run in order on one row, each starting from the name the previous one left. The
    // third (blank) and fourth (the same name again) send nothing and keep the stored name.
    struct Case {
        const char* typed;
        const char* stored;
        const char* inQuery;  // null: nothing is sent
    } cases[] = {
        {"  Garden  ", "Garden", "name=Garden"},
        {"a&b=c+d#e?f/g", "a&b=c+d#e?f/g", "name=a%26b%3Dc%2Bd%23e%3Ff%2Fg"},
        {"   ", "a&b=c+d#e?f/g", nullptr},
        {"a&b=c+d#e?f/g", "a&b=c+d#e?f/g", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        http->clear();
        rename(0, c.typed);
        EXPECT_EQ(records("ABCD2345").front()->titleString(), c.stored);
        const auto sent = http->requestsTo(MainVC::kRenameEndpoint);
        if (!c.inQuery) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_NE(sent[0].url.find(c.inQuery), std::string::npos) << sent[0].url;
        EXPECT_EQ(sent[0].query().at("code"), "ABCD2345");
        // A sent name is also held as the pending name for its code, in its stored form.
        EXPECT_EQ(list->qzPendingNames().at("ABCD2345"), c.stored);
    }
    EXPECT_EQ(nameFieldOfRow(0).text(), "a&b=c+d#e?f/g") << "an empty name puts the old one back";
    EXPECT_TRUE(phone.journalHas("cam_rename_saved"));
}

// The list's first fetch is slow: its reply lands while a name is being typed, sorts a new camera
// above and ends the typing as it redraws the list. The name goes to the camera typed in.
TEST_F(MainVCActionsTest, ANameTypedWhenALateReplyReordersTheListGoesToItsOwnCamera) {
    // Stored newest first, the rows are QRST2345 then ABCD2345. The reply, held back 5 s, adds
    // NEWA2345 above them.
    const double now = base::Clock::wallTime();
    store("ABCD2345", now - 10, {{"title", "Porch"}});
    store("QRST2345", now, {{"title", "Hall"}});
    const json cameras = json::array({{{"code", "NEWA2345"}, {"title", "Gate"}},
                                      {{"code", "QRST2345"}, {"title", "Hall"}},
                                      {{"code", "ABCD2345"}, {"title", "Porch"}}});
    http->respond(MainVC::kCameraListEndpoint, {.body = json{{"code", 200}, {"data", cameras}}.dump(), .delay = 5});
    launchHome();
    settle();
    ASSERT_TRUE(press(home->watchButton()));
    settle();
    list = std::dynamic_pointer_cast<MainVC>(top());
    ASSERT_NE(list, nullptr);
    // Nothing has been renamed before the typing starts.
    ASSERT_TRUE(http->requestsTo(MainVC::kRenameEndpoint).empty());
    ASSERT_TRUE(press(list->editButton()));
    ASSERT_EQ(nameFieldOfRow(1).text(), "Porch");
    // The typed text is added after "Porch", giving "Porch Garden". settle(5) lets the late reply
    // land while the field still has it.
    ASSERT_TRUE(phone.type(nameFieldOfRow(1), " Garden"));
    settle(5);

    ASSERT_EQ(list->codes().size(), 3u) << "the late reply was merged";
    const auto sent = http->requestsTo(MainVC::kRenameEndpoint);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query().at("code"), "ABCD2345");
    EXPECT_EQ(records("ABCD2345").front()->titleString(), "Porch Garden");
    EXPECT_EQ(records("QRST2345").front()->titleString(), "Hall");
}

TEST_F(MainVCActionsTest, AFailedRenameDropsThePendingNameButKeepsTheNewOneUntilTheNextMerge) {
    store("ABCD2345", base::Clock::wallTime(), {{"title", "Old"}});
    openList();
    // The rename answers with status 500. The pending name is dropped and the failure is
    // journalled, while the stored title keeps "Garden".
    http->respond(MainVC::kRenameEndpoint, {.statusCode = 500});
    rename(0, "Garden");
    EXPECT_TRUE(phone.journalHas("cam_rename_failed"));
    EXPECT_EQ(list->qzPendingNames().count("ABCD2345"), 0u);
    EXPECT_EQ(records("ABCD2345").front()->titleString(), "Garden");
}

TEST_F(MainVCActionsTest, DeletingRemovesThePushTagOnlyForItsOwnCameraOrWhenNoneIsStored) {
    struct Case {
        const char* name;
        std::optional<std::string> taggedCode;
        bool tagDeleted;
    } cases[] = {
        {"the tagged camera", "ABCD2345", true},
        {"another camera is tagged", "QRST2345", false},
        {"no tag stored", std::nullopt, true},
    };
    // Each case gives the push service its own file under dataRoot. The tag counts as deleted when
    // a new last operation on kPushTagName carries no value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sys::PushService::shared().resetForTesting(dataRoot + "/push-" + c.name + ".json");
        store("ABCD2345", base::Clock::wallTime());
        if (c.taggedCode) defaults().setString(*c.taggedCode, MainVC::kPushTagCodeKey);
        openList();
        const auto tagOperationsBefore = sys::PushService::shared().tagOperations().size();
        swipeToDelete(0);
        const auto operations = sys::PushService::shared().tagOperations();
        const bool deleted = operations.size() > tagOperationsBefore && operations.back().key == MainVC::kPushTagName &&
                             !operations.back().value;
        EXPECT_EQ(deleted, c.tagDeleted);
        // The stored tag code is removed exactly when the tag is deleted; when another camera
        // holds the tag, it stays.
        EXPECT_EQ(defaults().stringForKey(MainVC::kPushTagCodeKey).has_value(), !c.tagDeleted);
        ASSERT_EQ(http->requestsTo(MainVC::kDeleteEndpoint).size(), 1u);
        EXPECT_TRUE(records("ABCD2345").empty());
        EXPECT_TRUE(list->codes().empty());
        window.reset();
        navigation.reset();
        list.reset();
        home.reset();
        http->clear();
        // The key is removed between cases so the "no tag stored" case finds none.
        defaults().removeObjectForKey(MainVC::kPushTagCodeKey);
        settle();
    }
}

TEST_F(MainVCActionsTest, APersonDeletesACameraInEditingModeOrWithASwipe) {
    const double now = base::Clock::wallTime();
    store("ABCD2345", now - 10);
    // QRST2345 is newer, so it is row 0, the row whose delete control is used first.
    store("QRST2345", now);
    openList();
    http->respond(MainVC::kDeleteEndpoint, {.body = "{}"});
    ASSERT_TRUE(press(list->editButton()));
    settle();
    ASSERT_TRUE(list->mainTable()->isEditing());
    auto control = list->mainTable()->cellForRow({0, 0})->deleteControl();
    ASSERT_TRUE(control) << "editing mode shows a delete control on each camera";
    EXPECT_TRUE(screen_look::isVisible(*control));
    // A picture of the window is kept under this name for look checks of editing mode.
    screen_look::keepPicture(*window, "camera-list-editing");
    ASSERT_TRUE(press(control));
    EXPECT_TRUE(http->requestsTo(MainVC::kDeleteEndpoint).empty()) << "the control only asks for confirmation";
    screen_look::keepPicture(*window, "camera-list-delete-confirmation");
    ASSERT_TRUE(press(revealedAction(0, "Delete")));
    settle();
    auto sent = http->requestsTo(MainVC::kDeleteEndpoint);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].query().at("code"), "QRST2345");
    EXPECT_TRUE(records("QRST2345").empty());
    ASSERT_EQ(list->codes().size(), 1u);
    EXPECT_FALSE(list->mainTable()->isEditing()) << "the table leaves its editing state";

    // Out of editing mode a swipe to the left offers the same confirmation.
    ASSERT_TRUE(press(list->editButton()));
    settle();
    ASSERT_FALSE(list->isNowEditing());
    ASSERT_TRUE(swipeLeft(*list->mainTable()->cellForRow({0, 0}), 200));
    ASSERT_TRUE(press(revealedAction(0, "Delete")));
    settle();
    sent = http->requestsTo(MainVC::kDeleteEndpoint);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].query().at("code"), "ABCD2345");
    EXPECT_TRUE(records("ABCD2345").empty());
    EXPECT_TRUE(list->codes().empty());
    EXPECT_EQ(top(), list) << "the swipe opened no camera";
}

// A mouse on the desktop: a drag to the left across a quarter of the row, fast (two steps) or
// slow (forty), on the cover or on the name, shows the row's Delete, which stays through the list's refresh; a click on it
// deletes that camera and opens nothing beneath it.
TEST_F(MainVCActionsTest, AMouseDragAtAnySpeedRevealsDeleteWhichOutlivesTheRefresh) {
    const double now = base::Clock::wallTime();
    const json cameras = json::array({{{"code", "ABCD2345"}, {"title", "Porch"}}, {{"code", "QRST2345"}, {"title", "Hall"}}});
    struct Drag {
        int steps;
        bool onTheName;  // else on the cover
    };
    // Both drags cover 98 points to the left, moved in equal shares: with 2 steps that is 49 then
    // 98, with 40 steps 2.45 a step. The fast drag starts 20 points inside the cell's right edge
    // and the slow one at the middle of the name.
    for (const auto [steps, onTheName] : {Drag{2, false}, Drag{40, true}}) {
        SCOPED_TRACE(steps);
        store("ABCD2345", now - 10);
        store("QRST2345", now);
        openList(cameras);
        http->respond(MainVC::kDeleteEndpoint, {.body = "{}"});
        desktop::TouchRouter mouse(window);
        auto cell = list->mainTable()->cellForRow({0, 1});
        ASSERT_TRUE(cell);
        // The cast to a View reference gives both branches of the conditional one type.
        const auto& grip = onTheName ? static_cast<const ui::View&>(nameFieldOfRow(1)) : *cell;
        const auto frame = grip.convertRect(grip.bounds(), window.get());
        const ui::Point from{onTheName ? frame.midX() : frame.maxX() - 20, frame.midY()};
        mouse.fingerDown(1, from);
        for (int step = 1; step <= steps; ++step) mouse.fingerMoved(1, {from.x - 98.0 * step / steps, from.y});
        mouse.fingerUp(1, {from.x - 98, from.y});
        settle();
        ASSERT_TRUE(revealedAction(1, "Delete")) << "a drag of a quarter of the row shows its actions";

        // Advancing one refresh interval makes the list fetch again while the row is open.
        loop().advance(MainVC::kRefreshInterval);
        settle();
        ASSERT_GE(http->requestsTo(MainVC::kCameraListEndpoint).size(), 2u) << "the list was fetched again";
        const auto remove = revealedAction(1, "Delete");
        ASSERT_TRUE(remove) << "the open row outlives the refresh";
        const auto button = remove->convertRect(remove->bounds(), window.get());
        // The click uses a second finger id, so it is not taken as part of the first drag.
        mouse.fingerDown(2, {button.midX(), button.midY()});
        mouse.fingerUp(2, {button.midX(), button.midY()});
        settle();
        const auto sent = http->requestsTo(MainVC::kDeleteEndpoint);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].query().at("code"), "ABCD2345");
        EXPECT_EQ(top(), list) << "the click opened no camera";

        closeListAndForgetCameras();
    }
}

// The list's refresh changes the rows under an open Delete: the Delete stays on the camera the
// person swiped, wherever it sorts now, and a click on it deletes that camera; when the camera is
// gone the row closes and nothing is deleted.
TEST_F(MainVCActionsTest, AnOpenDeleteFollowsItsCameraThroughARefreshThatChangesTheList) {
    struct Case {
        const char* name;
        const char* added;   // a camera the refresh brings, or none
        double addedAge;     // seconds older than the newest: it sorts by age, newest first
        bool swipedIsGone;
    } cases[] = {
        {"a camera added above", "NEWA2345", -5, false},
        {"a camera added below", "OLDB2345", 100, false},
        {"the swiped camera gone", nullptr, 0, true},
    };
    // Stored ages put ABCD2345 at row 1, between QRST2345 and WXYZ2345. An age of -5 sorts the
    // added camera above all of them; an age of 100 sorts it last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double now = base::Clock::wallTime();
        store("WXYZ2345", now - 20);
        store("ABCD2345", now - 10);
        store("QRST2345", now);
        json cameras = json::array({{{"code", "QRST2345"}}, {{"code", "ABCD2345"}}, {{"code", "WXYZ2345"}}});
        openList(cameras);
        http->respond(MainVC::kDeleteEndpoint, {.body = "{}"});
        ASSERT_EQ(std::dynamic_pointer_cast<MainCell>(list->mainTable()->cellForRow({0, 1}))->codeLabel()->text(),
                  "ABCD2345");
        ASSERT_TRUE(swipeLeft(*list->mainTable()->cellForRow({0, 1}), 200));
        ASSERT_TRUE(revealedAction(1, "Delete"));

        if (c.added) store(c.added, now - c.addedAge);
        // In the gone case the swiped camera is removed from the store and left out of the refresh
        // reply.
        if (c.swipedIsGone) {
            auto database = store::Database::defaultDatabase();
            database->write([&] { database->remove(*records("ABCD2345").front()); });
            cameras = json::array({{{"code", "QRST2345"}}, {{"code", "WXYZ2345"}}});
        }
        http->respond(MainVC::kCameraListEndpoint, {.body = json{{"code", 200}, {"data", cameras}}.dump()});
        loop().advance(MainVC::kRefreshInterval);
        settle();

        // Every row showing a Delete is collected, so a Delete left open on a second row also
        // fails the check.
        std::vector<std::string> open;
        int openRow = -1;
        for (int row = 0; row < list->mainTable()->numberOfRows(0); ++row) {
            if (!revealedAction(row, "Delete")) continue;
            openRow = row;
            open.push_back(std::dynamic_pointer_cast<MainCell>(list->mainTable()->cellForRow({0, row}))->codeLabel()->text());
        }
        if (c.swipedIsGone) {
            EXPECT_TRUE(open.empty()) << "an open Delete stayed on " << testing::PrintToString(open);
            EXPECT_FALSE(list->mainTable()->rowShowingActions());
        } else {
            ASSERT_EQ(open, std::vector<std::string>{"ABCD2345"}) << "the open Delete is on the swiped camera only";
            ASSERT_TRUE(press(revealedAction(openRow, "Delete")));
            settle();
            const auto sent = http->requestsTo(MainVC::kDeleteEndpoint);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].query().at("code"), "ABCD2345");
            for (const char* kept : {"QRST2345", "WXYZ2345", c.added}) EXPECT_FALSE(records(kept).empty()) << kept;
        }
        EXPECT_EQ(top(), list) << "nothing opened a camera";

        closeListAndForgetCameras();
    }
}

TEST_F(MainVCActionsTest, TheShareIconOfACardWithAKnownStateOpensTheShareSheet) {
    store("ABCD2345", base::Clock::wallTime());
    // Both online "1" and "0" count as a known state. The share icon must be visible on the card
    // and open a sheet holding only the code.
    for (const char* online : {"1", "0"}) {
        SCOPED_TRACE(online);
        openList(json::array({{{"code", "ABCD2345"}, {"online", online}}}));
        auto card = std::dynamic_pointer_cast<MainCell>(list->mainTable()->cellForRow({0, 0}));
        ASSERT_TRUE(card);
        auto share = card->contentView()->viewWithTag(MainVC::kShareButtonTag);
        ASSERT_TRUE(share);
        EXPECT_TRUE(screen_look::isVisible(*share));
        screen_look::keepPicture(*window, std::string("camera-list-card-online-") + online);
        ASSERT_TRUE(press(share));
        settle();
        auto sheet = std::dynamic_pointer_cast<ui::ShareSheet>(list->presentedViewController());
        ASSERT_TRUE(sheet) << "a touch on the share icon opens the share sheet, not the live screen";
        ASSERT_EQ(sheet->items().size(), 1u);
        EXPECT_EQ(sheet->items()[0].value, "ABCD2345");
        // The sheet is finished with no activity and not completed, which closes it before the
        // teardown.
        sheet->finish("", false);
        settle();
        window.reset();
        navigation.reset();
        list.reset();
        home.reset();
        http->clear();
        settle();
    }
}

TEST_F(MainVCActionsTest, AFailedDeleteKeepsTheRow) {
    store("ABCD2345", base::Clock::wallTime());
    openList();
    http->respond(MainVC::kDeleteEndpoint, {.statusCode = 500});
    // A seen mark is set before the delete so the check can show that a failed delete keeps it.
    base::UserDefaults::standard().setBool(true, "qzCamSeen_ABCD2345");
    swipeToDelete(0);
    EXPECT_EQ(records("ABCD2345").size(), 1u);
    EXPECT_EQ(list->codes().size(), 1u);
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey("qzCamSeen_ABCD2345"));
}

TEST_F(MainVCActionsTest, ADeletedCameraLeavesTheListAtOnceEvenWhenTheNextFetchFails) {
    const double now = base::Clock::wallTime();
    store("ABCD2345", now - 10);
    store("QRST2345", now);
    openList();
    ASSERT_EQ(list->mainTable()->numberOfRows(0), 2);
    // The list's fetch after the delete fails with 500, yet the row must already be gone from the
    // table and from codes.
    http->respond(MainVC::kCameraListEndpoint, {.statusCode = 500});
    auto& defaults = base::UserDefaults::standard();
    defaults.setBool(true, "qzCamSeen_ABCD2345");
    defaults.setBool(true, "qzCamSeen_QRST2345");
    // Row 0 is QRST2345, the newer camera, so its seen mark goes and ABCD2345's stays.
    swipeToDelete(0);

    EXPECT_TRUE(defaults.objectForKey("qzCamSeen_QRST2345").is_null()) << "the deleted camera's mark goes";
    EXPECT_TRUE(defaults.boolForKey("qzCamSeen_ABCD2345"));
    ASSERT_EQ(list->mainTable()->numberOfRows(0), 1);
    ASSERT_EQ(list->codes().size(), 1u);
    EXPECT_EQ(list->codes().front()->code(), "ABCD2345");
    tapRow(0);
    ASSERT_NE(liveView(), nullptr);
    EXPECT_EQ(liveView()->inputs.codeValue, "ABCD2345") << "the remaining camera, never an empty code";
}

TEST_F(MainVCActionsTest, LeavingEditingModeCommitsTheNameBeingTypedThenFetches) {
    store("ABCD2345", base::Clock::wallTime(), {{"title", "Old"}});
    openList();
    ASSERT_TRUE(press(list->editButton()));
    settle();
    EXPECT_TRUE(list->isNowEditing());
    EXPECT_TRUE(list->mainTable()->isEditing());
    // No periodic refresh runs while editing, and leaving editing starts it again.
    EXPECT_EQ(list->updateInfo(), nullptr) << "no refresh while editing";
    ASSERT_TRUE(retype(nameFieldOfRow(0), "Garden"));
    // Requests are cleared after the retype, so the first one recorded afterwards comes from
    // leaving editing mode.
    http->clear();

    ASSERT_TRUE(press(list->editButton()));
    settle();
    EXPECT_FALSE(list->isNowEditing());
    EXPECT_NE(list->updateInfo(), nullptr);
    const auto sent = http->requests();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent[0].url.find(MainVC::kRenameEndpoint), std::string::npos) << "the name goes first";
    EXPECT_NE(sent[1].url.find(MainVC::kCameraListEndpoint), std::string::npos);
}

TEST_F(MainVCActionsTest, TheReconnectRoadReopensTheLiveViewAndEmptiesTheStoredCode) {
    openList();
    // The stored reconnect code opens the live view and is then set to an empty string, not
    // removed.
    defaults().setString("QRST2345", DefaultsKey::kReconnectCode);
    base::NotificationCenter::defaultCenter().post(AppNotification::kReconnect);
    settle();
    ASSERT_NE(liveView(), nullptr);
    EXPECT_EQ(liveView()->inputs.codeValue, "QRST2345");
    EXPECT_EQ(defaults().stringForKey(DefaultsKey::kReconnectCode), "");
}

TEST_F(MainVCActionsTest, TheShareButtonOfARowSharesItsCodeAndOnATabletAsAPopover) {
    const double now = base::Clock::wallTime();
    store("AAAA1111", now - 10);
    // AAAA1111 is older, so it sorts into row 1, the row whose share button is pressed.
    store("BBBB2222", now);
    for (auto idiom : {ui::UserInterfaceIdiom::phone, ui::UserInterfaceIdiom::pad}) {
        ui::Device::current().setIdiomForTesting(idiom);
        openList();
        list->view()->layoutIfNeeded();
        auto cell = list->mainTable()->cellForRow({0, 1});
        ASSERT_NE(cell, nullptr);
        auto share = std::dynamic_pointer_cast<ui::Button>(cell->viewWithTag(MainVC::kShareButtonTag));
        ASSERT_NE(share, nullptr);
        ASSERT_TRUE(press(share));
        auto sheet = std::dynamic_pointer_cast<ui::ShareSheet>(list->presentedViewController());
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->items().size(), 1u);
        EXPECT_EQ(sheet->items()[0].value, "AAAA1111") << "the second row's camera";
        // The sheet excludes seven activity types. Only the tablet idiom presents it as a popover
        // anchored on the share button with an upward arrow.
        EXPECT_EQ(sheet->excludedActivityTypes().size(), 7u);
        EXPECT_EQ(sheet->modalPresentationStyle() == ui::PresentationStyle::popover, idiom == ui::UserInterfaceIdiom::pad);
        if (idiom == ui::UserInterfaceIdiom::pad) {
            EXPECT_EQ(sheet->popoverPresentationController().sourceView(), share);
            EXPECT_EQ(sheet->popoverPresentationController().permittedArrowDirections(), ui::ArrowDirection::up);
        }
        // Each refresh draws the row again: its share button is replaced, not stacked under another.
        list->mainTable()->reloadData();
        list->view()->layoutIfNeeded();
        const auto redrawn = list->mainTable()->cellForRow({0, 1});
        const auto isShare = [](const ui::View& view) { return view.tag() == MainVC::kShareButtonTag; };
        // The share button is counted among the cell's children and its content view's together,
        // so one left in either place counts.
        EXPECT_EQ(views::children<ui::View>(*redrawn, isShare).size() +
                      views::children<ui::View>(*redrawn->contentView(), isShare).size(),
                  1u);
        window.reset();
        navigation.reset();
        list.reset();
        home.reset();
        settle();
    }
    // The idiom override is cleared so later tests see the device's own idiom.
    ui::Device::current().setIdiomForTesting(std::nullopt);
}

TEST_F(MainVCActionsTest, ATapOnTheListEndsARenameUnlessItLandsInANameField) {
    store("ABCD2345", base::Clock::wallTime(), {{"title", "Old"}});
    openList();
    ASSERT_TRUE(press(list->editButton()));
    settle();
    list->view()->layoutIfNeeded();
    std::shared_ptr<ui::TapGestureRecognizer> tap;
    for (const auto& recognizer : list->view()->gestureRecognizers()) {
        // If several tap recognizers are attached, the last one found is checked.
        if (auto found = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(recognizer)) tap = found;
    }
    ASSERT_NE(tap, nullptr);
    EXPECT_FALSE(tap->cancelsTouchesInView()) << "the rows and their controls still get the touch";

    auto& field = nameFieldOfRow(0);
    clickAt(window, ui::centreIn(*window, field));
    ASSERT_TRUE(field.isEditing()) << "a click on the field starts the rename";
    clickAt(window, ui::centreIn(*window, field));
    EXPECT_TRUE(field.isEditing()) << "a tap in the field keeps the rename going";

    clickAt(window, ui::centreIn(*window, *list->mainTitle()));
    EXPECT_FALSE(field.isEditing());
}

TEST_F(MainVCActionsTest, TheLanguageButtonOpensTheChooserAsAPopoverOnIt) {
    // A plain controller is registered under the chooser's identifier so the storyboard can make
    // it for the test.
    ui::Storyboard::main()->registerViewController("QZChooseLanguageViewController",
                                                   [] { return std::make_shared<ui::ViewController>(); });
    openList();
    ASSERT_TRUE(press(list->chooseLanguageButton()));
    settle();
    auto chooser = navigation->presentedViewController();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->storyboardIdentifier(), "QZChooseLanguageViewController");
    EXPECT_EQ(chooser->modalPresentationStyle(), ui::PresentationStyle::popover);
    // The chooser is presented as a 120 by 264 popover from the language button, with its arrow
    // allowed up or down.
    EXPECT_EQ(chooser->preferredContentSize(), (ui::Size{120, 264}));
    auto& popover = chooser->popoverPresentationController();
    EXPECT_EQ(popover.permittedArrowDirections(), ui::ArrowDirection::up | ui::ArrowDirection::down);
    EXPECT_EQ(popover.sourceView(), list->chooseLanguageButton());
}

TEST_F(MainVCActionsTest, CodeEntryGetsADefaultNameOnlyByItsSegue) {
    const double now = base::Clock::wallTime();
    // Three stored cameras make the default name handed over by the add button "Camera 4", one
    // past the count. Calling the push method directly hands over no name at all.
    for (const char* code : {"AAAA1111", "BBBB2222", "CCCC3333"}) store(code, now);
    openList();
    ASSERT_TRUE(press(list->addCameraButton()));
    settle();
    auto entry = std::dynamic_pointer_cast<CodeVC>(top());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->nameString(), "Camera 4");

    navigation->popViewController(false);
    settle();
    list->pushEnterTranslationCodeViewController();
    settle();
    entry = std::dynamic_pointer_cast<CodeVC>(top());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->nameString().has_value());
}

}  // namespace
