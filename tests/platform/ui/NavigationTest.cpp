/*
 * Drives a NavigationController that is the root of a visible Window, and records appearance
 * callbacks in a shared journal. It checks their order for pushes, pops, pop-to-root and stacks
 * that are not on screen. Animated transitions finish only when the manual clock is advanced, so
 * the tests can inspect the state halfway through. SetUp clears the journal once the root has
 * appeared, so each test sees only the calls its own steps cause.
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

// Notes whether it was being moved off the stack when it was told it disappears.
class LeavingScreen : public testing::JournalScreen {
public:
    using JournalScreen::JournalScreen;
    void viewWillDisappear(bool animated) override {
        JournalScreen::viewWillDisappear(animated);
        // In the push test root.willDisappear is noted without leavingStack, so this flag is set
        // only for a screen being popped.
        if (isMovingFromParent()) note("leavingStack");
    }
};

class NavigationTest : public ManualClockTest {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 390, 844});
        root = makeScreen("root", journal);
        navigation = NavigationController::withRoot(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Clearing here drops the root's own load and appearance calls made during setup.
        journal->clear();
    }

    Journal journal = makeJournal();
    std::shared_ptr<Window> window;
    std::shared_ptr<testing::JournalScreen> root;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(NavigationTest, AnimatedPushAndPopCallAppearanceInOrderAndEndOnTheClock) {
    auto detail = std::make_shared<LeavingScreen>("detail", journal);
    navigation->pushViewController(detail, true);
    EXPECT_EQ(navigation->topViewController(), detail);
    EXPECT_TRUE(navigation->isTransitionInProgress());
    // An animated push changes topViewController and sends the will- calls at once; the did- calls
    // wait for the clock.
    EXPECT_EQ(*journal, (Strings{"detail.load", "root.willDisappear", "detail.willAppear"}));
    EXPECT_EQ(detail->navigationController(), navigation);

    loop().advance(NavigationController::kTransitionDuration);
    EXPECT_FALSE(navigation->isTransitionInProgress());
    EXPECT_EQ(*journal, (Strings{"detail.load", "root.willDisappear", "detail.willAppear", "root.didDisappear",
                                 "detail.didAppear"}));
    // Once the transition ends, only the top screen's view stays inside the navigation view.
    EXPECT_EQ(navigation->view()->subviews(), (std::vector<std::shared_ptr<View>>{detail->view()}));

    journal->clear();
    EXPECT_EQ(navigation->popViewController(true), detail);
    EXPECT_EQ(navigation->topViewController(), root);
    loop().advance(NavigationController::kTransitionDuration);
    EXPECT_EQ(*journal, (Strings{"detail.willDisappear", "detail.leavingStack", "root.willAppear",
                                 "detail.didDisappear", "root.didAppear"}));
    // A popped screen loses its parent, and its view leaves the window.
    EXPECT_EQ(detail->parent(), nullptr);
    EXPECT_EQ(detail->view()->window(), nullptr);
}

TEST_F(NavigationTest, APushDuringATransitionEndsTheRunningOneFirst) {
    auto first = makeScreen("first", journal);
    auto second = makeScreen("second", journal);
    navigation->pushViewController(first, true);
    navigation->pushViewController(second, true);
    // The second push first finishes the running transition (root.didDisappear, first.didAppear)
    // and only then starts its own.
    EXPECT_EQ(*journal, (Strings{"first.load", "root.willDisappear", "first.willAppear", "root.didDisappear",
                                 "first.didAppear", "second.load", "first.willDisappear", "second.willAppear"}));
    // A single advance of 1 is enough to end the second transition.
    loop().advance(1);
    EXPECT_EQ(journal->back(), "second.didAppear");
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
}

TEST_F(NavigationTest, PopToRootReturnsThePoppedScreensAndOnlyTheTopOneDisappears) {
    auto first = makeScreen("first", journal);
    auto second = makeScreen("second", journal);
    navigation->pushViewController(first, false);
    navigation->pushViewController(second, false);
    journal->clear();

    auto popped = navigation->popToRootViewController(false);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{first, second}));
    // The middle screen is popped with no appearance calls, because it was never visible.
    EXPECT_EQ(*journal, (Strings{"second.willDisappear", "root.willAppear", "second.didDisappear", "root.didAppear"}));
    EXPECT_EQ(navigation->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{root}));
    // With only the root left, a pop returns null and the stack is unchanged.
    EXPECT_EQ(navigation->popViewController(false), nullptr);
}

TEST_F(NavigationTest, AStackOffScreenChangesWithoutAppearanceCalls) {
    auto hidden = NavigationController::withRoot(makeScreen("a", journal));
    hidden->pushViewController(makeScreen("b", journal), true);
    EXPECT_FALSE(hidden->isTransitionInProgress());
    // Off the window, an animated push runs no transition and produces only the load calls.
    EXPECT_EQ(*journal, (Strings{"a.load", "b.load"}));

    journal->clear();
    window->setRootViewController(hidden);
    // When the window swaps in the hidden stack, only its top screen b appears; a stays silent.
    EXPECT_EQ(*journal, (Strings{"root.willDisappear", "b.willAppear", "root.didDisappear", "b.didAppear"}));
}

TEST_F(NavigationTest, AScreenAlreadyOnTheStackIsNotPushedTwice) {
    // Pushing a screen that is already on the stack is ignored and makes no appearance calls.
    navigation->pushViewController(root, false);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(journal->empty());
}

}  // namespace
}  // namespace ui
