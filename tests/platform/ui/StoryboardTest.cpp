/*
 * Checks storyboards. Scene factories and segues are registered by name, and performSegue is
 * called on a screen that the board instantiated. Shared journal entries show that the source's
 * prepareForSegue runs before the destination loads. They also show the order of appearance calls
 * for a push inside a navigation stack and for a modal presentation. A push with no stack presents
 * instead, and unknown names and screens made outside the board are refused.
 */
#include <gtest/gtest.h>

#include <any>

#include "ScreenRecorder.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

using testing::Journal;
using testing::makeJournal;
using Strings = std::vector<std::string>;

// The destination that the list hands its code to.
class CodeScreen : public testing::JournalScreen {
public:
    using JournalScreen::JournalScreen;
    std::string code;
};

// Hands the code it is sent with to the destination, as list screens do.
class ListScreen : public testing::JournalScreen {
public:
    using JournalScreen::JournalScreen;
    // std::any_cast throws std::bad_any_cast unless the sender holds a std::string. That is why
    // the tests pass std::string rather than string literals.
    void prepareForSegue(StoryboardSegue& segue, const std::any& sender) override {
        note("prepare:" + segue.identifier());
        preparedDestinationWasLoaded = segue.destination()->isViewLoaded();
        if (auto target = std::dynamic_pointer_cast<CodeScreen>(segue.destination())) {
            target->code = std::any_cast<std::string>(sender);
        }
    }
    // Starts true, so a false value proves prepare ran while the destination's view was still
    // unloaded.
    bool preparedDestinationWasLoaded = true;
};

class StoryboardTest : public ManualClockTest {
protected:
    // The factories capture the fixture, so every screen writes into the same journal. Both segues
    // start from the "List" scene and are not animated.
    void SetUp() override {
        board = std::make_shared<Storyboard>("Test");
        board->registerViewController("List", [this] { return std::make_shared<ListScreen>("list", journal); });
        board->registerViewController("Watch", [this] { return std::make_shared<CodeScreen>("watch", journal); });
        board->registerSegue("List", "open", {.destinationIdentifier = "Watch", .kind = SegueKind::push,
                                              .animated = false});
        board->registerSegue("List", "sheet",
                             {.destinationIdentifier = "Watch", .kind = SegueKind::modal,
                              .presentationStyle = PresentationStyle::overFullScreen, .animated = false});
        // The list is made through the board so that it carries its scene, which it needs to find
        // its segues.
        list = std::dynamic_pointer_cast<ListScreen>(board->instantiateViewController("List"));
        window = std::make_shared<Window>(Rect{0, 0, 390, 844});
    }

    Journal journal = makeJournal();
    std::shared_ptr<Storyboard> board;
    std::shared_ptr<ListScreen> list;
    std::shared_ptr<Window> window;
};

TEST_F(StoryboardTest, APushSeguePreparesOnTheSourceFirstThenPushes) {
    auto navigation = NavigationController::withRoot(list);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // Clears the journal so that only the segue's own calls are compared.
    journal->clear();

    EXPECT_TRUE(list->performSegue("open", std::string("ABCD2345")));
    auto watch = std::dynamic_pointer_cast<CodeScreen>(navigation->topViewController());
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->code, "ABCD2345");
    EXPECT_EQ(watch->storyboardIdentifier(), "Watch");
    EXPECT_FALSE(list->preparedDestinationWasLoaded);
    // Prepare runs first, then the destination loads. The will-calls of both screens come before
    // either did-call.
    EXPECT_EQ(*journal, (Strings{"list.prepare:open", "watch.load", "list.willDisappear", "watch.willAppear",
                                 "list.didDisappear", "watch.didAppear"}));
}

TEST_F(StoryboardTest, AModalSegueSetsItsStyleAndPresents) {
    window->setRootViewController(list);
    window->makeKeyAndVisible();
    journal->clear();

    EXPECT_TRUE(list->performSegue("sheet", std::string("CODE0001")));
    auto watch = list->presentedViewController();
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->modalPresentationStyle(), PresentationStyle::overFullScreen);
    // With an over-full-screen presentation, the list gets no disappear calls.
    EXPECT_EQ(*journal, (Strings{"list.prepare:sheet", "watch.load", "watch.willAppear", "watch.didAppear"}));
}

TEST_F(StoryboardTest, APushWithoutAStackPresentsInstead) {
    window->setRootViewController(list);
    window->makeKeyAndVisible();
    EXPECT_TRUE(list->performSegue("open", std::string("CODE0002")));
    EXPECT_NE(list->presentedViewController(), nullptr);
}

TEST_F(StoryboardTest, UnknownScenesAndSeguesAreRefused) {
    EXPECT_EQ(board->instantiateViewController("Nope"), nullptr);
    EXPECT_FALSE(list->performSegue("nope"));
    // Either nothing was journaled, or the last entry is not a prepare for the unknown segue.
    EXPECT_TRUE(journal->empty() || journal->back() != "list.prepare:nope");
    // A screen made outside the storyboard has no scene, so it has no segues either.
    auto loose = std::make_shared<ListScreen>("loose", journal);
    EXPECT_FALSE(loose->performSegue("open", std::string("X")));
}

TEST_F(StoryboardTest, NamedStoryboardsAreShared) {
    // Asking for the same name returns the same instance, and main() is the board named "Main".
    auto main = Storyboard::main();
    EXPECT_EQ(main, Storyboard::named("Main"));
    EXPECT_EQ(main->name(), "Main");
    EXPECT_NE(main, Storyboard::named("Other"));
}

}  // namespace
}  // namespace ui
