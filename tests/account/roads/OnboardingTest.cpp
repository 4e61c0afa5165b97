// The onboarding pager and the tutorial video: the skip button's title as the pages turn, a page
// text too tall for its label, and the first start ended by either screen.
#include <fstream>

#include <gtest/gtest.h>

#include "account/HKOnboard.h"
#include "account/PageContentViewController.h"
#include "account/VideoInstructionViewController.h"
#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "tests/account/roads/PhoneScreensFixture.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

namespace {

// A phone whose first start is not yet over: pastFirstStart marks sign-in as offered, then the
// firstStart key is removed again, so the tutorial would come up and each skip can be seen writing
// "NO" back. An English strings table is written under dataRoot and made the default bundle, so
// the skip button's two titles come from a real lookup.
class OnboardingTest : public PhoneScreensTest {
protected:
    void SetUp() override {
        PhoneScreensTest::SetUp();
        // The English table behind every lookup, with the button's two texts.
        const std::string english = dataRoot + "/en.lproj";
        // The en.lproj folder must exist before the ofstream opens the file inside it, or nothing
        // is written.
        std::filesystem::create_directories(english);
        std::ofstream(english + "/Localizable.strings") << "\"tutorial.skip\" = \"Skip\";\n\"tutorial.start\" = \"Start\";\n";
        QZLocalizationSystem::sharedInstance().setDefaultBundle(base::Bundle::withPath(english));
        skipText = QZLocalizationSystem::sharedInstance().localizedStringForKey("tutorial.skip", "");
        startText = QZLocalizationSystem::sharedInstance().localizedStringForKey("tutorial.start", "");
        // The title checks below tell the last page from the others only if the two texts differ.
        ASSERT_NE(skipText, startText);
        pastFirstStart();
        defaults().removeObjectForKey("firstStart");
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
    }

    // Launches home, dismisses whatever home presented on its own without animation, then presents
    // a fresh Screen over home and settles, so each test starts on that one screen.
    template <typename Screen>
    std::shared_ptr<Screen> presentOnHome() {
        launchHome();
        if (auto tutorial = home->presentedViewController()) tutorial->dismiss(false);
        auto screen = std::make_shared<Screen>();
        home->present(screen, false);
        settle();
        return screen;
    }

    std::string skipText;
    std::string startText;

    static size_t pageIndex(const std::shared_ptr<ui::ViewController>& page) {
        return std::dynamic_pointer_cast<PageContentViewController>(page)->pageIndex();
    }

    // A person's drag across the shown page, from its centre by (dx, dy).
    static void dragPage(PageViewController& pages, double dx, double dy = 0) {
        // The drag starts at the page's centre, taken in its window's coordinates, and ends dx, dy
        // away; a negative dx drags to the left.
        const auto& page = *pages.currentPage()->view();
        const auto centre = ui::centreIn(*page.window(), page);
        ASSERT_TRUE(slide(page, {centre.x + dx, centre.y + dy}));
    }
};

// Twelve pages, indexed 0 to 11: the title reads Start only while page 11 is shown, and turning
// back to 10 restores Skip.
TEST_F(OnboardingTest, TheSkipButtonReadsStartOnlyOnceTheLastPageIsShown) {
    auto pager = presentOnHome<HKOnboard>();
    auto& pages = *pager->pageViewController();
    EXPECT_EQ(pageIndex(pages.currentPage()), 0u);
    EXPECT_EQ(pager->skipButton()->title(), skipText);
    EXPECT_EQ(pages.pageControl()->numberOfPages(), 12);
    dragPage(pages, 200);
    EXPECT_EQ(pageIndex(pages.currentPage()), 0u) << "nothing before the first page";

    // Ten leftward drags, turns 1 to 10, show pages 1 to 10, so the title is still Skip
    // afterwards.
    for (size_t turn = 1; turn < 11; ++turn) {
        dragPage(pages, -200);
        ASSERT_EQ(pageIndex(pages.currentPage()), turn);
    }
    EXPECT_EQ(pager->skipButton()->title(), skipText);
    dragPage(pages, -200);
    EXPECT_EQ(pageIndex(pages.currentPage()), 11u);
    EXPECT_EQ(pager->skipButton()->title(), startText);
    dragPage(pages, -200);
    EXPECT_EQ(pageIndex(pages.currentPage()), 11u) << "nothing after the twelfth page";
    dragPage(pages, 200);
    EXPECT_EQ(pageIndex(pages.currentPage()), 10u);
    EXPECT_EQ(pager->skipButton()->title(), skipText);

    // Skip from page 10 ends the first start all the same: the pager is dismissed and firstStart
    // becomes "NO".
    ASSERT_TRUE(press(pager->skipButton()));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_EQ(defaults().stringForKey("firstStart"), "NO");
}

TEST_F(OnboardingTest, APersonsSwipesAndTapsOnTheDotsTurnThePages) {
    auto pager = presentOnHome<HKOnboard>();
    auto& pages = *pager->pageViewController();
    dragPage(pages, -200, 10);
    EXPECT_EQ(pageIndex(pages.currentPage()), 1u) << "a swipe to the left brings the next page";
    dragPage(pages, -200);
    EXPECT_EQ(pageIndex(pages.currentPage()), 2u);
    dragPage(pages, 200);
    EXPECT_EQ(pageIndex(pages.currentPage()), 1u) << "to the right the one before";
    // Neither a 30-point drag nor one of 100 left and 150 down turns the page; the dots stay on
    // page 1.
    dragPage(pages, -30);
    dragPage(pages, -100, 150);
    EXPECT_EQ(pageIndex(pages.currentPage()), 1u) << "too short, or mostly downwards";
    EXPECT_EQ(pages.pageControl()->currentPage(), 1);

    // The dots: a tap right of the lit one turns to the next page, left of it to the one before.
    const auto& dots = *pages.pageControl();
    // Twenty points in from the right edge lies right of the lit dot, so page 1 becomes 2.
    ASSERT_TRUE(pressAt(dots, {dots.bounds().maxX() - 20, dots.bounds().midY()}));
    EXPECT_EQ(pageIndex(pages.currentPage()), 2u);
    EXPECT_EQ(dots.currentPage(), 2);
    // Three taps on the left from page 2 reach page 1, then page 0, and the third leaves page 0
    // shown.
    ASSERT_TRUE(pressAt(dots, {dots.bounds().minX() + 20, dots.bounds().midY()}));
    ASSERT_TRUE(pressAt(dots, {dots.bounds().minX() + 20, dots.bounds().midY()}));
    ASSERT_TRUE(pressAt(dots, {dots.bounds().minX() + 20, dots.bounds().midY()}));
    EXPECT_EQ(pageIndex(pages.currentPage()), 0u) << "nothing before the first page";
    EXPECT_EQ(dots.currentPage(), 0);
}

TEST_F(OnboardingTest, APageTextTallerThanItsLabelBecomesAScrollableTextViewOnce) {
    for (const auto& [text, scrolls] : {std::pair{std::string("Short."), false},
                                        std::pair{std::string(2000, 'w') + " end", true}}) {
        SCOPED_TRACE(scrolls);
        auto page = std::make_shared<PageContentViewController>();
        page->setTextString(text);
        page->loadViewIfNeeded();
        page->view()->layoutIfNeeded();
        // Layout is run twice so that the check below sees the second pass reuse the text view
        // rather than add another.
        page->viewDidLayoutSubviews();
        page->viewDidLayoutSubviews();
        EXPECT_EQ(page->scrollableTextView() != nullptr, scrolls);
        EXPECT_EQ(page->textLabel()->isHidden(), scrolls);
        if (!scrolls) continue;
        // The text view takes the hidden label's place and frame and carries the whole text.
        EXPECT_EQ(page->scrollableTextView()->frame(), page->textLabel()->frame());
        EXPECT_EQ(page->scrollableTextView()->text(), text);
        EXPECT_EQ(views::children<ui::TextView>(*page->textLabel()->superview()).size(), 1u) << "made once";
    }
}

TEST_F(OnboardingTest, TheTutorialVideoFillsTheScreenInLandscapeAndItsSkipEndsTheFirstStartOnce) {
    auto video = presentOnHome<VideoInstructionViewController>();
    EXPECT_TRUE(video->portraitLayoutActive());
    // 844 by 390 is a landscape size; the player then fills it from the origin, and 390 by 844
    // brings back portrait.
    video->viewWillTransitionToSize({844, 390});
    EXPECT_FALSE(video->portraitLayoutActive());
    EXPECT_EQ(video->playerView()->frame(), (ui::Rect{0, 0, 844, 390}));
    video->viewWillTransitionToSize({390, 844});
    EXPECT_TRUE(video->portraitLayoutActive());

    ASSERT_TRUE(press(video->skipButton()));
    EXPECT_EQ(defaults().stringForKey("firstStart"), "NO");
    // The defaults file is written out on every store: a second click on skip while the screen
    // slides away must not bring it back.
    std::filesystem::remove(fresh_phone::defaultsFile(dataRoot));
    ASSERT_TRUE(press(video->skipButton()));
    settle();
    EXPECT_EQ(home->presentedViewController(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(fresh_phone::defaultsFile(dataRoot)));
}

}  // namespace
