/*
 * Tests QZHUD, which finds a host for an overlay and shows, updates and hides a ProgressOverlay
 * there. The host is the view's own window, else the application delegate's window, else the key
 * window, else the view itself. Showing on a host removes any overlay already there at once.
 * Hiding drops alpha to 0 and removes the overlay 0.3 seconds later on the fixture's manual loop.
 * Text overlays let touches through and hide after a duration, progress updates and hides can
 * reach the last host from another view, and dismissing a screen hides its overlay on a later
 * main-queue turn.
 */
#include <gtest/gtest.h>

#include "HelpersFixture.h"
#include "core/QZHUD.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

namespace {

// Fixture for the HUD tests, adding nothing to the window, screen and loop that HelpersTest
// provides.
class HUDTest : public HelpersTest {
protected:
};

// Application delegate that reports a fixed window, used to show that the delegate's window is
// preferred over the key window.
class DelegateWithWindow : public ui::ApplicationDelegate {
public:
    explicit DelegateWithWindow(std::shared_ptr<ui::Window> window) : window_(std::move(window)) {}
    std::shared_ptr<ui::Window> window() const override { return window_; }

private:
    std::shared_ptr<ui::Window> window_;
};

// After resetForTesting no application window is found. A detached view then hosts its own
// overlay, and a null view has no host, so showIn(nullptr) returns nullptr.
TEST_F(HUDTest, HostIsTheViewsWindowElseTheApplicationsWindowElseTheViewItself) {
    auto detached = std::make_shared<ui::View>(ui::Rect{0, 0, 100, 100});
    EXPECT_EQ(QZHUD::hostForView(screenView()), window);
    EXPECT_EQ(QZHUD::hostForView(detached), window) << "the key window";
    EXPECT_EQ(QZHUD::hostForView(nullptr), window);

    // The delegate's window wins over the key window.
    auto delegateWindow = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    ui::Application::shared().setDelegate(std::make_shared<DelegateWithWindow>(delegateWindow));
    EXPECT_EQ(QZHUD::appWindow(), delegateWindow);
    EXPECT_EQ(QZHUD::hostForView(detached), delegateWindow);
    EXPECT_EQ(QZHUD::hostForView(screenView()), window) << "a view's own window comes first";

    ui::Application::shared().resetForTesting();
    EXPECT_EQ(QZHUD::hostForView(detached), detached);
    EXPECT_EQ(QZHUD::hostForView(nullptr), nullptr);
    EXPECT_EQ(QZHUD::showIn(nullptr), nullptr);
}

// A busy overlay fills the host window, is added as its topmost subview and fades in with an
// animation of kFadeDuration. It blocks touches, unlike the text overlay.
TEST_F(HUDTest, BusyOverlayCoversTheWindowStyledAndFadesInAndOut) {
    auto overlay = QZHUD::showIn(screenView());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->superview(), window);
    EXPECT_EQ(overlay->frame(), window->bounds());
    EXPECT_EQ(window->subviews().back(), overlay);
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::indeterminate);
    ASSERT_NE(overlay->indicatorView(), nullptr);
    EXPECT_FALSE(overlay->indicatorView()->isHidden());
    EXPECT_TRUE(overlay->isUserInteractionEnabled()) << "the busy overlay holds touches back";
    EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
    EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, ProgressOverlay::kFadeDuration);

    EXPECT_TRUE(sameColor(overlay->contentColor(), ui::Color::white()));
    EXPECT_TRUE(sameColor(overlay->bezelView()->backgroundColor(), ui::Color::black(0.78)));
    EXPECT_TRUE(sameColor(overlay->backgroundView()->backgroundColor(), ui::Color::black(0.22)));
    EXPECT_EQ(overlay->backgroundView()->frame(), window->bounds());
    // round(0.12 x 844) below the middle.
    EXPECT_DOUBLE_EQ(overlay->bezelView()->center().y, 422 + 101);
    EXPECT_DOUBLE_EQ(overlay->bezelView()->center().x, 195);

    QZHUD::hideIn(screenView());
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0);
    EXPECT_EQ(ProgressOverlay::forView(*window), nullptr) << "an overlay on its way out is not found again";
    // Removal comes only once the full 0.3 seconds have passed: the overlay is still attached at
    // 0.29 and gone at 0.30.
    loop().advance(0.29);
    EXPECT_EQ(overlay->superview(), window);
    loop().advance(0.01);
    EXPECT_EQ(overlay->superview(), nullptr);
}

// The drop is 12 percent of the first non-zero height among the overlay's own frame, its
// superview's frame and the screen. That gives 0.12 × 400 = 48 and 0.12 × 500 = 60, or 0.12 × 700
// = 84 when both are zero or there is no superview.
TEST_F(HUDTest, BezelDropFollowsTheFirstKnownHeight) {
    ui::Screen::main().setSizeForTesting({390, 700});
    auto zeroHigh = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 0});
    auto container = std::make_shared<ui::View>(ui::Rect{0, 0, 300, 500});
    struct Case {
        const char* name;
        ui::Rect frame;
        std::shared_ptr<ui::View> superview;
        double drop;
    } cases[] = {
        {"own height", {0, 0, 300, 400}, container, 48},
        {"superview's height", {0, 0, 300, 0}, container, 60},
        {"screen's height", {0, 0, 300, 0}, zeroHigh, 84},
        {"screen's height, alone", {0, 0, 300, 0}, nullptr, 84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto overlay = std::make_shared<ProgressOverlay>();
        overlay->setFrame(c.frame);
        if (c.superview) c.superview->addSubview(overlay);
        QZHUD::style(*overlay);
        EXPECT_DOUBLE_EQ(overlay->offset().y, c.drop);
        EXPECT_DOUBLE_EQ(overlay->offset().x, 0);
        // Removing the overlay keeps the shared container from holding an earlier case's overlay.
        overlay->removeFromSuperview();
    }
}

// A second showIn on the same host removes the first immediately, so the window holds exactly one
// overlay and forView finds the new one.
TEST_F(HUDTest, ANewOverlayReplacesTheOneOnTheSameHostAtOnce) {
    auto first = QZHUD::showIn(screenView());
    auto second = QZHUD::showIn(screenView());
    EXPECT_EQ(first->superview(), nullptr) << "taken away without a fade";
    EXPECT_EQ(views::children<ProgressOverlay>(*window), std::vector<std::shared_ptr<ProgressOverlay>>{second});
    EXPECT_EQ(ProgressOverlay::forView(*window), second);
}

// A text overlay has user interaction off, so the hit test at 195,500 passes through to the screen
// view, and its label must lie inside the bezel. Timeline: alpha is 1 at 1.99 s and 0 at 2.0 s,
// and the overlay is removed 0.3 s later.
TEST_F(HUDTest, TextOverlayLetsTouchesThroughAndGoesAfterItsDuration) {
    QZHUD::showText("Settings saved and sent to the camera", screenView());
    auto overlay = ProgressOverlay::forView(*window);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::text);
    EXPECT_EQ(overlay->indicatorView(), nullptr);
    EXPECT_EQ(overlay->label()->text(), "Settings saved and sent to the camera");
    EXPECT_EQ(overlay->label()->numberOfLines(), 0);
    EXPECT_FALSE(overlay->label()->isHidden());
    EXPECT_TRUE(overlay->detailsLabel()->text().empty());
    EXPECT_TRUE(overlay->backgroundView()->backgroundColor().isClear());
    EXPECT_FALSE(overlay->isUserInteractionEnabled());
    EXPECT_EQ(window->hitTest({195, 500}), screenView()) << "a tap reaches the screen below";
    EXPECT_TRUE(overlay->bezelView()->frame().contains(overlay->label()->convertRect(overlay->label()->bounds(),
                                                                                      overlay.get())));

    loop().advance(1.99);
    EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
    loop().advance(0.01);
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0) << "fading out after 2 s";
    EXPECT_EQ(overlay->superview(), window);
    loop().advance(0.3);
    EXPECT_EQ(overlay->superview(), nullptr);
}

// An empty text shows nothing. A duration of 5 keeps alpha at 1 at 4.9 s, and the overlay is gone
// by 5 + 0.3 s.
TEST_F(HUDTest, TextOverlayTakesItsOwnDurationAndNeedsAText) {
    QZHUD::showText("", screenView());
    EXPECT_TRUE(views::children<ProgressOverlay>(*window).empty());

    QZHUD::showText("Done", screenView(), 5);
    auto overlay = ProgressOverlay::forView(*window);
    ASSERT_NE(overlay, nullptr);
    loop().advance(4.9);
    EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
    loop().advance(0.1 + 0.3);
    EXPECT_EQ(overlay->superview(), nullptr);
}

// The text overlay's 2-second timer fires after a busy overlay has replaced it, and the busy one
// must stay attached and opaque past 2.3 s.
TEST_F(HUDTest, ReplacedTextOverlayDoesNotTakeTheNewOverlayWithItsTimer) {
    QZHUD::showText("Done", screenView());
    auto busy = QZHUD::showIn(screenView());
    loop().advance(2.0 + 0.3);
    EXPECT_EQ(busy->superview(), window);
    EXPECT_DOUBLE_EQ(busy->alpha(), 1);
}

// updateProgress keeps the current label text when given an empty string, and still reaches the
// overlay when passed a null view.
TEST_F(HUDTest, ProgressOverlayShowsTheFractionLabelAndCancelButton) {
    int cancelled = 0;
    auto overlay = QZHUD::showProgressIn(screenView(), "Downloading", "Cancel", [&] { ++cancelled; });
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::roundProgress);
    EXPECT_DOUBLE_EQ(overlay->progress(), 0);
    EXPECT_EQ(overlay->label()->text(), "Downloading");
    EXPECT_FALSE(overlay->button()->isHidden());
    EXPECT_EQ(overlay->button()->title(), "Cancel");
    EXPECT_TRUE(sameColor(overlay->button()->titleColor(), ui::Color::white()));
    // Spinner, label and button stacked inside the bezel, top to bottom.
    auto indicator = overlay->indicatorView();
    EXPECT_LT(indicator->frame().maxY(), overlay->label()->frame().minY());
    EXPECT_LT(overlay->label()->frame().maxY(), overlay->button()->frame().minY());
    EXPECT_LE(overlay->button()->frame().maxY(), overlay->bezelView()->bounds().maxY());

    QZHUD::updateProgress(0.4, "", screenView());
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.4);
    EXPECT_EQ(overlay->label()->text(), "Downloading") << "an empty label keeps the old one";
    QZHUD::updateProgress(0.75, "Saving 2 of 3", nullptr);
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.75);
    EXPECT_EQ(overlay->label()->text(), "Saving 2 of 3");

    EXPECT_TRUE(press(overlay->button()));
    EXPECT_EQ(cancelled, 1);
}

// The cancel button is shown and wired only when both a non-empty title and an action are given.
// If either is missing, it stays hidden with no touchUpInside action.
TEST_F(HUDTest, CancelButtonNeedsBothTitleAndAction) {
    struct Case {
        std::string title;
        bool withAction;
    } cases[] = {{"", true}, {"Cancel", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        std::function<void()> action;
        if (c.withAction) action = [] {};
        auto overlay = QZHUD::showProgressIn(screenView(), "Downloading", c.title, action);
        EXPECT_TRUE(overlay->button()->isHidden());
        EXPECT_EQ(overlay->button()->actionCount(ui::ControlEvent::touchUpInside), 0u);
    }
}

// With no windows, the sheet hosts the overlay itself, and updates and hides through an unrelated
// view reach it through the remembered last host. An update before any overlay is shown, or after
// the last one is removed, changes nothing, so progress stays 0.5.
TEST_F(HUDTest, ProgressUpdateFallsBackToTheLastHost) {
    ui::Application::shared().resetForTesting();  // no windows: an overlay goes on the view itself
    auto sheet = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    auto elsewhere = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 480});
    QZHUD::updateProgress(0.5, "nothing to update", elsewhere);  // none shown yet: nothing happens

    auto overlay = QZHUD::showProgressIn(sheet, "Uploading", "", {});
    EXPECT_EQ(overlay->superview(), sheet);
    QZHUD::updateProgress(0.5, "Half way", elsewhere);
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.5);
    EXPECT_EQ(overlay->label()->text(), "Half way");

    QZHUD::hideIn(elsewhere);  // through the last host
    loop().advance(0.3);
    EXPECT_EQ(overlay->superview(), nullptr);
    QZHUD::updateProgress(0.9, "gone", elsewhere);
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.5);
}

// Dismissing the sheet and releasing the last reference to its controller triggers the clean-up,
// which takes effect once the loop runs until idle.
TEST_F(HUDTest, ClosedScreenTakesItsOverlayWithIt) {
    auto sheet = std::make_shared<ui::ViewController>();
    screen->present(sheet, false);
    auto overlay = QZHUD::showIn(sheet->view());
    EXPECT_EQ(overlay->superview(), window);

    screen->dismiss(false);
    sheet.reset();
    EXPECT_EQ(overlay->superview(), window) << "hidden on the main queue, not inside the teardown";
    loop().runUntilIdle();
    EXPECT_EQ(overlay->superview(), nullptr);
    EXPECT_TRUE(views::children<ProgressOverlay>(*window).empty());
}

// The sheet's own overlay was already hidden and the busy one belongs to the main screen, so the
// sheet's teardown must leave the busy one attached and opaque.
TEST_F(HUDTest, ClosedScreenLeavesAnotherScreensOverlayAlone) {
    auto sheet = std::make_shared<ui::ViewController>();
    screen->present(sheet, false);
    QZHUD::showIn(sheet->view());
    QZHUD::hideIn(sheet->view());
    auto busy = QZHUD::showIn(screenView());

    screen->dismiss(false);
    sheet.reset();
    loop().runUntilIdle();
    EXPECT_EQ(busy->superview(), window);
    EXPECT_DOUBLE_EQ(busy->alpha(), 1);
}

// Four overlays are shown from the sheet, each replacing the previous one at once, and teardown
// removes the one left, the last.
TEST_F(HUDTest, ClosedScreenTakesTheLatestOfItsOverlays) {
    auto sheet = std::make_shared<ui::ViewController>();
    screen->present(sheet, false);
    for (int i = 0; i < 3; ++i) QZHUD::showIn(sheet->view());
    auto last = QZHUD::showIn(sheet->view());

    screen->dismiss(false);
    sheet.reset();
    loop().runUntilIdle();
    EXPECT_EQ(last->superview(), nullptr);
}

}  // namespace
