/*
 * Presents and dismisses screens from a window's root screen. For each PresentationStyle it checks
 * the appearance callbacks, the links between presenter and presented, and which views remain in
 * the window. The covering styles take the presenter's view out of the window and send it
 * disappearance calls; the others leave it visible. Animated presentations finish on the manual
 * clock. The same callbacks and links are also checked for overlapping present and dismiss calls,
 * for dismissing a chain, for presenting through a navigation stack, and for releasing screens
 * whose transitions never finished.
 */
#include <gtest/gtest.h>

#include "ScreenRecorder.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

using testing::Journal;
using testing::makeJournal;
using testing::makeScreen;
using Strings = std::vector<std::string>;

class PresentationTest : public ManualClockTest {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 390, 844});
        home = makeScreen("home", journal);
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        journal->clear();
    }

    Journal journal = makeJournal();
    std::shared_ptr<Window> window;
    std::shared_ptr<testing::JournalScreen> home;
};

// The presenterDisappears flag says whether home should get will/didDisappear and leave the window
// while the sheet is shown.
struct StyleCase {
    PresentationStyle style;
    bool presenterDisappears;
};

class PresentationStyleTest : public PresentationTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(PresentationStyleTest, OnlyCoveringStylesMakeThePresenterDisappearAndReappear) {
    auto sheet = makeScreen("sheet", journal);
    sheet->setModalPresentationStyle(GetParam().style);
    bool presented = false;
    // Without animation, the completion has already run by the time present returns.
    home->present(sheet, false, [&] { presented = true; });
    EXPECT_TRUE(presented);
    EXPECT_EQ(home->presentedViewController(), sheet);
    EXPECT_EQ(sheet->presentingViewController(), home);
    EXPECT_EQ(sheet->view()->window(), window);

    // With a covering style, home.didDisappear comes after sheet.didAppear, not before it.
    Strings presentCalls = GetParam().presenterDisappears
                               ? Strings{"sheet.load", "home.willDisappear", "sheet.willAppear", "sheet.didAppear",
                                         "home.didDisappear"}
                               : Strings{"sheet.load", "sheet.willAppear", "sheet.didAppear"};
    EXPECT_EQ(*journal, presentCalls);
    // A covered screen leaves the window, as the phone takes it out of the view tree.
    EXPECT_EQ(home->view()->window() == nullptr, GetParam().presenterDisappears);

    journal->clear();
    bool dismissed = false;
    sheet->dismiss(false, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    // On dismissal, home gets appearance calls only if it disappeared earlier.
    Strings dismissCalls = GetParam().presenterDisappears
                               ? Strings{"sheet.willDisappear", "home.willAppear", "sheet.didDisappear",
                                         "home.didAppear"}
                               : Strings{"sheet.willDisappear", "sheet.didDisappear"};
    EXPECT_EQ(*journal, dismissCalls);
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentingViewController(), nullptr);
    EXPECT_EQ(home->view()->window(), window);
    EXPECT_EQ(sheet->view()->window(), nullptr);
}

// Of the seven styles, only fullScreen and currentContext cover the presenter.
INSTANTIATE_TEST_SUITE_P(Styles, PresentationStyleTest,
                         ::testing::Values(StyleCase{PresentationStyle::fullScreen, true},
                                           StyleCase{PresentationStyle::currentContext, true},
                                           StyleCase{PresentationStyle::overFullScreen, false},
                                           StyleCase{PresentationStyle::overCurrentContext, false},
                                           StyleCase{PresentationStyle::pageSheet, false},
                                           StyleCase{PresentationStyle::automatic, false},
                                           StyleCase{PresentationStyle::popover, false}));

TEST_F(PresentationTest, AnimatedPresentationEndsAfterItsDurationOnTheClock) {
    auto sheet = makeScreen("sheet", journal);
    sheet->setModalPresentationStyle(PresentationStyle::fullScreen);
    int completions = 0;
    home->present(sheet, true, [&] { ++completions; });
    EXPECT_TRUE(sheet->isBeingPresented());
    EXPECT_EQ(*journal, (Strings{"sheet.load", "home.willDisappear", "sheet.willAppear"}));
    // Half the duration is not enough; advancing a further full duration runs the completion
    // exactly once.
    loop().advance(ViewController::kPresentationDuration / 2);
    EXPECT_EQ(completions, 0);
    loop().advance(ViewController::kPresentationDuration);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(sheet->isBeingPresented());
    // The presenter's didDisappear is still the last call, just as when presenting without
    // animation.
    EXPECT_EQ(journal->back(), "home.didDisappear");
}

TEST_F(PresentationTest, DismissingFromTheBottomTakesTheWholeChainAway) {
    auto first = makeScreen("first", journal);
    first->setModalPresentationStyle(PresentationStyle::fullScreen);
    auto second = makeScreen("second", journal);
    second->setModalPresentationStyle(PresentationStyle::overFullScreen);
    // first covers home, while second is presented over first without covering it.
    home->present(first, false);
    first->present(second, false);
    journal->clear();

    int completions = 0;
    // Dismissing from home, which presented first, also takes away second, which first presented.
    home->dismiss(true, [&] { ++completions; });
    EXPECT_TRUE(first->isBeingDismissed());
    // Advancing the clock by 1 ends the whole animated dismissal, with a single completion.
    loop().advance(1);
    EXPECT_EQ(completions, 1);
    // All will- calls run from the top of the chain down, then the did- calls in the same order;
    // only home reappears.
    EXPECT_EQ(*journal, (Strings{"second.willDisappear", "first.willDisappear", "home.willAppear",
                                 "second.didDisappear", "first.didDisappear", "home.didAppear"}));
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    // Only home's view is left in the window.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{home->view()}));
}

TEST_F(PresentationTest, ASecondPresentationFromTheSameScreenIsRefused) {
    home->present(makeScreen("one", journal), false);
    bool completed = false;
    auto other = makeScreen("two", journal);
    // The refused screen's completion never runs, it is never linked to a presenter, and its view
    // never loads.
    home->present(other, false, [&] { completed = true; });
    EXPECT_FALSE(completed);
    EXPECT_EQ(other->presentingViewController(), nullptr);
    EXPECT_FALSE(other->isViewLoaded());
}

TEST_F(PresentationTest, ADismissWhileThePresentationRunsEndsThePresentationFirst) {
    auto sheet = makeScreen("sheet", journal);
    sheet->setModalPresentationStyle(PresentationStyle::fullScreen);
    Strings completions;
    home->present(sheet, true, [&] { completions.push_back("presented"); });
    // Dismissing during an animated presentation first finishes it, so the "presented" completion
    // runs before "dismissed".
    home->dismiss(false, [&] { completions.push_back("dismissed"); });
    EXPECT_EQ(completions, (Strings{"presented", "dismissed"}));
    // The non-animated dismissal brings home back to appeared at once.
    EXPECT_EQ(home->appearanceState(), AppearanceState::appeared);
    loop().advance(1);
    // Advancing the clock afterwards runs neither completion a second time.
    EXPECT_EQ(completions.size(), 2u);
}

// A loop emptied while transitions run (a test's end, a torn-down window) drops their ends; the
// screens they would have finished must still be released.
TEST_F(PresentationTest, ScreensWhoseAnimatedTransitionsNeverEndAreStillReleased) {
    auto top = makeScreen("top", journal);
    auto navigation = NavigationController::withRoot(makeScreen("root", journal));
    home->present(navigation, false);
    navigation->pushViewController(top, true);
    top->present(makeScreen("sheet", journal), true);
    // Weak pointers watch the pushed screen and the stack while the test drops every strong
    // reference it holds.
    const std::weak_ptr<ViewController> pushed = top, stack = navigation;
    top.reset();
    navigation.reset();
    window.reset();
    home.reset();
    // Resetting the loop discards the pending transition ends; the screens must still be freed.
    loop().reset();
    EXPECT_TRUE(pushed.expired());
    EXPECT_TRUE(stack.expired());
}

TEST_F(PresentationTest, ScreensInsideANavigationStackPresentThroughIt) {
    auto navigation = NavigationController::withRoot(makeScreen("list", journal));
    window->setRootViewController(navigation);
    auto list = navigation->topViewController();
    auto sheet = makeScreen("sheet", journal);
    sheet->setModalPresentationStyle(PresentationStyle::fullScreen);
    list->present(sheet, false);

    // A screen inside a stack presents through it: the navigation controller becomes the
    // presenter, while the list still reports the sheet as presented.
    EXPECT_EQ(sheet->presentingViewController(), navigation);
    EXPECT_EQ(list->presentedViewController(), sheet);
    EXPECT_EQ(navigation->visibleViewController(), sheet);
    // fullScreen covers the stack, so the list has disappeared.
    EXPECT_EQ(list->appearanceState(), AppearanceState::disappeared);
    EXPECT_EQ(window->topViewController(), sheet);

    // Dismissing from the list also works and makes it appear again.
    list->dismiss(false);
    EXPECT_EQ(list->appearanceState(), AppearanceState::appeared);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
}

TEST_F(PresentationTest, OverCurrentContextFillsTheContextScreen) {
    auto navigation = NavigationController::withRoot(makeScreen("list", journal));
    window->setRootViewController(navigation);
    auto list = navigation->topViewController();
    list->view()->setFrame({0, 100, 390, 300});
    // Once the list defines the presentation context, an overCurrentContext overlay is presented
    // by the list itself and takes the list's frame.
    list->setDefinesPresentationContext(true);
    auto overlay = makeScreen("overlay", journal);
    overlay->setModalPresentationStyle(PresentationStyle::overCurrentContext);
    list->present(overlay, false);

    EXPECT_EQ(overlay->presentingViewController(), list);
    EXPECT_EQ(overlay->view()->frame(), (Rect{0, 100, 390, 300}));
    // An over- style leaves the list appeared beneath the overlay.
    EXPECT_EQ(list->appearanceState(), AppearanceState::appeared);
}

}  // namespace
}  // namespace ui
