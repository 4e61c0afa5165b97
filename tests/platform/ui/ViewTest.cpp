/*
 * Checks the view tree's geometry and bookkeeping. It covers which view a point hits, how points
 * convert through offsets, scrolled bounds and a rotation, how autoresizing masks follow a
 * parent's new frame, and when layout runs. It also covers the order of a controller's layout
 * callbacks, how subview order and layer order move together, window membership and safe areas,
 * lookup by tag and identifier, destroy hooks, and an equal-centering stack row. Layout driven by
 * the run loop only happens when a test calls loop().runUntilIdle() on the manual clock.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/StackView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

// Counts its own layout passes and window changes, so tests can see how often each one happened.
class CountingView : public View {
public:
    using View::View;
    int layouts = 0;
    int windowMoves = 0;

protected:
    void layoutSubviews() override { ++layouts; }
    void didMoveToWindow() override { ++windowMoves; }
};

class ViewTest : public ManualClockTest {
protected:
    void SetUp() override {
        window = std::make_shared<Window>(Rect{0, 0, 400, 800});
    }
    std::shared_ptr<Window> window;
};

// Each value other than none is one way for the front view to refuse a touch.
enum class Blocker { none, hidden, transparent, notInteractive };

class HitTestTest : public ViewTest, public ::testing::WithParamInterface<Blocker> {};

TEST_P(HitTestTest, OnlyVisibleInteractiveViewsTakeTheTouch) {
    auto back = std::make_shared<View>(Rect{0, 0, 200, 200});
    auto front = std::make_shared<View>(Rect{50, 50, 100, 100});
    window->addSubview(back);
    window->addSubview(front);
    switch (GetParam()) {
    case Blocker::none: break;
    case Blocker::hidden: front->setHidden(true); break;
    case Blocker::transparent: front->setAlpha(0); break;
    case Blocker::notInteractive: front->setUserInteractionEnabled(false); break;
    }
    // The point (60, 60) lies inside both views, and front was added last, so it is on top. Only
    // with no blocker does front take the touch; each blocker lets it fall through to back.
    auto expected = GetParam() == Blocker::none ? front : back;
    EXPECT_EQ(window->hitTest({60, 60}), expected);
}

INSTANTIATE_TEST_SUITE_P(Blockers, HitTestTest,
                         ::testing::Values(Blocker::none, Blocker::hidden, Blocker::transparent,
                                           Blocker::notInteractive));

// The child spans 80 to 180 inside a parent of 100 by 100. At (90, 90) the point is inside both.
// At (150, 150) it is inside the child but outside the parent, so hit-testing stops at the
// parent's edge and the window itself is returned.
TEST_F(ViewTest, HitTestingDoesNotReachPartsOfChildrenOutsideTheirParent) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto child = std::make_shared<View>(Rect{80, 80, 100, 100});
    window->addSubview(parent);
    parent->addSubview(child);
    EXPECT_EQ(window->hitTest({90, 90}), child);
    EXPECT_EQ(window->hitTest({150, 150}), window);
}

TEST_F(ViewTest, ConvertsThroughOffsetsScrolledBoundsAndTransforms) {
    auto parent = std::make_shared<View>(Rect{10, 20, 200, 200});
    auto child = std::make_shared<View>(Rect{5, 5, 50, 50});
    window->addSubview(parent);
    parent->addSubview(child);
    // The child's (1, 1) lies at 5 + 1 inside the parent, and the parent sits at (10, 20), so in
    // the window it is (16, 26).
    EXPECT_EQ(child->convertPoint({1, 1}, window.get()), (Point{16, 26}));
    // A bounds origin of y 10 moves the parent's contents up by 10, so the child's y goes from 26
    // to 16 in the window.
    parent->setBounds({0, 10, 200, 200});  // scrolled down by 10
    EXPECT_EQ(child->convertPoint({1, 1}, window.get()), (Point{16, 16}));
    EXPECT_EQ(window->convertPoint({16, 16}, child.get()), (Point{1, 1}));
    // Converting to nullptr gives window coordinates: the child's (0, 0) is at (10 + 5, 20 + 10 -
    // 10), which is (15, 15).
    EXPECT_EQ(child->convertRect({0, 0, 10, 10}, nullptr), (Rect{15, 15, 10, 10}));

    // A picture view turned a quarter and then given the window's frame keeps its sides swapped.
    auto picture = std::make_shared<View>(Rect{0, 0, 320, 640});
    picture->setTransform(AffineTransform::rotation(M_PI / 2));
    window->addSubview(picture);
    // With the quarter turn in place, the frame is the rotated box. Setting the frame to the
    // window's 400 by 800 therefore leaves the unrotated bounds at 800 by 400.
    picture->setFrame(window->bounds());
    EXPECT_NEAR(picture->bounds().width(), 800, 1e-9);
    EXPECT_NEAR(picture->bounds().height(), 400, 1e-9);
    auto corner = picture->convertPoint({0, 0}, window.get());
    EXPECT_NEAR(corner.x, 400, 1e-9);  // the picture's top-left lands at the window's top-right
    EXPECT_NEAR(corner.y, 0, 1e-9);
}

// The parent grows from 100 by 100 to 200 by 150, which is 100 wider and 50 taller. The flexible
// width takes all 100, so 80 becomes 180. The flexible left and top margins take the growth, so x
// goes from 70 to 170 and y from 70 to 120. With no mask, a view keeps its frame.
TEST_F(ViewTest, SubviewsFollowTheirAutoresizingMask) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto stretches = std::make_shared<View>(Rect{10, 10, 80, 20});
    stretches->setAutoresizingMask(Autoresizing::flexibleWidth);
    auto pinnedRight = std::make_shared<View>(Rect{70, 70, 20, 20});
    pinnedRight->setAutoresizingMask(Autoresizing::flexibleLeftMargin | Autoresizing::flexibleTopMargin);
    auto fixed = std::make_shared<View>(Rect{5, 5, 10, 10});
    parent->addSubview(stretches);
    parent->addSubview(pinnedRight);
    parent->addSubview(fixed);
    parent->setFrame({0, 0, 200, 150});
    EXPECT_EQ(stretches->frame(), (Rect{10, 10, 180, 20}));
    EXPECT_EQ(pinnedRight->frame(), (Rect{170, 120, 20, 20}));
    EXPECT_EQ(fixed->frame(), (Rect{5, 5, 10, 10}));
}

TEST_F(ViewTest, LayoutRunsOnceOnTheLoopForViewsInAWindowAndAtOnceWhenAsked) {
    auto inWindow = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    window->addSubview(inWindow);
    loop().runUntilIdle();
    // Adding the view to a window schedules exactly one layout pass on the loop.
    int afterAdding = inWindow->layouts;
    EXPECT_EQ(afterAdding, 1);
    // Two requests made before the loop runs merge into a single pass, and neither of them lays
    // out at once.
    inWindow->setNeedsLayout();
    inWindow->setNeedsLayout();
    EXPECT_EQ(inWindow->layouts, afterAdding);
    loop().runUntilIdle();
    EXPECT_EQ(inWindow->layouts, afterAdding + 1);

    // A view outside any window is never laid out by the loop. It is laid out only through
    // layoutIfNeeded, and only while a layout is pending.
    auto loose = std::make_shared<CountingView>(Rect{0, 0, 10, 10});
    loose->setNeedsLayout();
    loop().runUntilIdle();
    EXPECT_EQ(loose->layouts, 0);
    loose->layoutIfNeeded();
    EXPECT_EQ(loose->layouts, 1);
    loose->layoutIfNeeded();
    EXPECT_EQ(loose->layouts, 1);
    loose->setFrame({0, 0, 20, 10});  // a new size asks for layout
    loose->layoutIfNeeded();
    EXPECT_EQ(loose->layouts, 2);
}

// Records the order of the layout callbacks its view sends to it.
class LayoutScreen : public ViewController {
public:
    std::vector<std::string> calls;
    void viewWillLayoutSubviews() override { calls.push_back("will"); }
    void viewDidLayoutSubviews() override { calls.push_back("did"); }
};

TEST_F(ViewTest, ScreensHearAboutTheLayoutOfTheirView) {
    auto screen = std::make_shared<LayoutScreen>();
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // Showing the window lays out the root view once, with will before did.
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"will", "did"}));
    // The new size reaches the root view's frame, and its layout adds a second will and did pair,
    // making four calls.
    window->transitionToSize({800, 400});
    EXPECT_EQ(screen->view()->frame(), (Rect{0, 0, 800, 400}));
    EXPECT_EQ(screen->calls.size(), 4u);
}

TEST_F(ViewTest, FrontOrderAndLayersMoveTogether) {
    auto first = std::make_shared<View>();
    auto second = std::make_shared<View>();
    auto plain = std::make_shared<Layer>();
    window->addSubview(first);
    window->addSubview(second);
    // Index 0 puts the plain layer below the layers of both subviews. bringSubviewToFront then
    // reorders the layers along with the subviews, but the plain layer stays first.
    window->layer().insertSublayer(plain, 0);  // below every subview, as a camera preview is
    window->bringSubviewToFront(first);
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<View>>{second, first}));
    EXPECT_EQ(window->layer().sublayers(),
              (std::vector<std::shared_ptr<Layer>>{plain, second->layerPointer(), first->layerPointer()}));
    // zPosition changes only the drawing order, not the order of the sublayers list.
    second->layer().setZPosition(10);
    EXPECT_EQ(window->layer().sublayersInDrawingOrder().back(), second->layerPointer());
    window->sendSubviewToBack(first);
    // Sending a view to the back puts its layer at index 0, beneath the plain layer.
    EXPECT_EQ(window->layer().sublayers().front(), first->layerPointer());
}

// The window's insets are 47 at the top and 34 at the bottom. The child sits at y 20 to 70 in a
// container at the window's top, so it overlaps the top inset by 47 minus 20, which is 27. It is
// far from the bottom inset, so its bottom inset is 0. Outside a window its insets are zero.
TEST_F(ViewTest, WindowMembershipAndSafeAreaFollowTheTree) {
    window->setSafeAreaInsets({47, 0, 34, 0});
    auto container = std::make_shared<View>(Rect{0, 0, 400, 100});
    auto child = std::make_shared<CountingView>(Rect{0, 20, 100, 50});
    container->addSubview(child);
    EXPECT_EQ(child->window(), nullptr);
    EXPECT_EQ(child->safeAreaInsets(), EdgeInsets{});
    window->addSubview(container);
    EXPECT_EQ(child->window(), window);
    // Each join to or departure from a window counts once, so adding the container and then
    // removing it gives two window moves.
    EXPECT_EQ(child->windowMoves, 1);
    EXPECT_EQ(child->safeAreaInsets(), (EdgeInsets{27, 0, 0, 0}));
    container->removeFromSuperview();
    EXPECT_EQ(child->window(), nullptr);
    EXPECT_EQ(child->windowMoves, 2);
}

TEST_F(ViewTest, TagsIdentifiersAndDestroyHooks) {
    auto root = std::make_shared<View>();
    auto branch = std::make_shared<View>();
    auto leaf = std::make_shared<View>();
    leaf->setTag(234);
    branch->addSubview(leaf);
    root->addSubview(branch);
    // The lookup searches beyond direct children: leaf is root's grandchild. A tag that no view
    // carries gives nullptr.
    EXPECT_EQ(root->viewWithTag(234), leaf);
    EXPECT_EQ(root->viewWithTag(7), nullptr);
    leaf->setAccessibilityIdentifier("qz_leaf");
    EXPECT_EQ(root->viewWithAccessibilityIdentifier("qz_leaf"), leaf);
    EXPECT_EQ(root->viewWithAccessibilityIdentifier("qz_other"), nullptr);

    bool destroyed = false;
    leaf->onDestroy([&] { destroyed = true; });
    // Removal alone does not run the hook. It runs when the view is destroyed, here when reset
    // drops the last reference the test holds.
    leaf->removeFromSuperview();
    EXPECT_FALSE(destroyed);
    leaf.reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(ViewTest, ARowOfPinnedButtonsSpacesItsCentresEvenlyAndSkipsHiddenOnes) {
    auto row = std::make_shared<StackView>(Rect{20, 45, 350, 50});
    row->setDistribution(StackDistribution::equalCentering);
    row->setAlignment(StackAlignment::center);
    row->setSpacing(2);
    std::vector<std::shared_ptr<Button>> buttons;
    for (int i = 0; i < 5; ++i) {
        auto button = std::make_shared<Button>();
        button->setTitle("B");
        button->setFixedSize(Size{48, 48});
        row->addArrangedSubview(button);
        buttons.push_back(button);
    }
    row->layoutIfNeeded();
    // Equal centering puts the first button at 0 and the last at 350 minus 48, which is 302. Their
    // centres are 24 and 326, so the five centres are 75.5 apart: 24, 99.5, 175, 250.5 and 326.
    // Centre alignment sets y to (50 minus 48) divided by 2, which is 1.
    EXPECT_EQ(buttons[0]->frame(), (Rect{0, 1, 48, 48}));
    EXPECT_EQ(buttons[4]->frame(), (Rect{302, 1, 48, 48}));
    EXPECT_DOUBLE_EQ(buttons[2]->center().x, 175);

    buttons[4]->setHidden(true);  // the row closes up over a hidden button
    row->layoutIfNeeded();
    // The hidden button stays among the subviews but drops out of the arrangement, so button 3 now
    // ends at the row's right edge.
    EXPECT_EQ(buttons[3]->frame().maxX(), 350);
    EXPECT_EQ(row->subviews().size(), 5u);
}

}  // namespace
}  // namespace ui
