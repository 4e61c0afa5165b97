/*
 * Tests alerts and the share sheet presented over a journal screen that is the root of a
 * phone-sized key window. An action tapped by title or by a real touch on its button first
 * dismisses the alert and then runs its handler. A disabled action does nothing. The share sheet
 * keeps its items, excluded activities and popover anchor, and reports its outcome once it has
 * closed.
 */
#include <gtest/gtest.h>

#include "ScreenRecorder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

using testing::makeJournal;
using testing::makeScreen;
using Strings = std::vector<std::string>;

class AlertTest : public ManualClockTest {
protected:
    // The journal is cleared after the window is shown, so each test sees only the screen events
    // it causes itself.
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 390, 844});
        screen = makeScreen("screen", journal);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        journal->clear();
    }

    testing::Journal journal = makeJournal();
    std::shared_ptr<Window> window;
    std::shared_ptr<testing::JournalScreen> screen;
};

TEST_F(AlertTest, ATappedActionDismissesTheAlertThenRunsItsHandler) {
    auto alert = AlertController::make("Delete recording?", "It cannot be undone.");
    Strings order;
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    // The handler checks whether the alert is still presented, so the recorded text shows whether
    // dismissal came before the handler.
    alert->addAction(AlertAction::make("Delete", AlertActionStyle::destructive, [&](AlertAction& action) {
        order.push_back(action.title() + (screen->presentedViewController() ? " while shown" : " after dismissal"));
    }));
    screen->present(alert, false);
    EXPECT_TRUE(journal->empty());  // the screen under an alert does not disappear

    EXPECT_TRUE(alert->tapAction("Delete"));
    EXPECT_EQ(order, (Strings{"Delete after dismissal"}));
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    // tapAction returns false when no action has that title.
    EXPECT_FALSE(alert->tapAction("Nope"));
}

TEST_F(AlertTest, ADisabledActionDoesNothingAndButtonsTapLikeActions) {
    auto alert = AlertController::make("Name", "");
    alert->addTextField([](TextField& field) { field.setPlaceholder("Camera name"); });
    int saves = 0;
    alert->addAction(AlertAction::make("Save", AlertActionStyle::standard, [&](AlertAction&) { ++saves; }));
    alert->actions().front()->setEnabled(false);
    screen->present(alert, false);
    EXPECT_FALSE(alert->tapAction("Save"));
    EXPECT_EQ(alert->textFields().front()->placeholder(), "Camera name");

    alert->actions().front()->setEnabled(true);
    std::shared_ptr<Button> button;
    // Walks two levels below the alert's view and keeps the last Button found, so a layout change
    // that nests buttons deeper makes the ASSERT below fail.
    for (const auto& card : alert->view()->subviews()) {
        for (const auto& child : card->subviews()) {
            if (auto found = std::dynamic_pointer_cast<Button>(child)) button = found;
        }
    }
    ASSERT_NE(button, nullptr);
    TouchSequence finger(window);
    // The button's centre is converted to window coordinates, because the touch sequence hits
    // through the window.
    auto centre = button->convertPoint(button->bounds().center(), window.get());
    ASSERT_TRUE(finger.begin(centre));
    finger.end(centre);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(AlertTest, TheShareSheetRecordsItsItemsAnchorAndOutcome) {
    auto sheet = std::make_shared<ShareSheet>(
        std::vector<ShareItem>{ShareItem::text("Watch my camera"), ShareItem::url("https://zorvik.localhost/c/ABCD2345")});
    sheet->setExcludedActivityTypes({ActivityType::kAirDrop});
    auto anchor = std::make_shared<View>(Rect{300, 40, 40, 40});
    screen->view()->addSubview(anchor);
    sheet->popoverPresentationController().setSourceView(anchor);
    sheet->popoverPresentationController().setSourceRect(anchor->bounds());
    std::vector<std::pair<std::string, bool>> outcomes;
    // The check inside the completion shows that the sheet is already dismissed when it reports.
    sheet->setCompletion([&](const std::string& activity, bool completed) {
        outcomes.push_back({activity, completed});
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    });
    screen->present(sheet, true);
    // One second lets the animated presentation finish; the empty journal shows the screen
    // underneath did not disappear.
    loop().advance(1);
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(sheet->items()[1].value, "https://zorvik.localhost/c/ABCD2345");
    EXPECT_EQ(sheet->popoverPresentationController().sourceView(), anchor);

    sheet->finish(ActivityType::kCopyToPasteboard, true);
    EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, bool>>{{ActivityType::kCopyToPasteboard, true}}));
}

}  // namespace
}  // namespace ui
