/*
 * Checks the full-screen ad screen in three ways. Loading its view asks the shared ad service for
 * one banner of the default unit, whether or not an ad arrives. Its close button stays invisible
 * and passes taps through for three seconds, then fades in over 0.3 s and dismisses the screen. A
 * screen dismissed early stays alive until that fade has run. Time moves only through loop() on
 * the manual clock, and the fixture hosts a root view controller in a key window so presentation
 * and hit-testing run through a real window.
 */
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "account/AdController.h"
#include "platform/system/Ads.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/Press.h"

namespace {

class AdControllerTest : public ManualClockTest {
protected:
    void SetUp() override {
        // The window spans the main screen's bounds, so the window coordinates that
        // tapWhereCloseIs computes fall inside it.
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
    }

    // Window and presenter are released before the clock fixture tears down.
    void TearDown() override {
        window.reset();
        presenter.reset();
        ManualClockTest::TearDown();
    }

    // Presents the ad screen and lets the presentation end: the screen has appeared.
    std::shared_ptr<AdController> presentAd() {
        auto ad = std::make_shared<AdController>();
        ad->setModalPresentationStyle(ui::PresentationStyle::fullScreen);
        presenter->present(ad, true);
        // Advancing by the presentation duration finishes the animated present, so each test's
        // later delays count from an appeared screen.
        loop().advance(ui::ViewController::kPresentationDuration);
        return ad;
    }

    // A person's tap where the close button is while it does not show yet: through the window's
    // hit-testing to whatever lies there.
    void tapWhereCloseIs(const AdController& ad) {
        const auto& button = *ad.closeButton();
        // Converting to nullptr gives window coordinates, the space the touch sequence hit-tests
        // in.
        const ui::Point point = button.convertPoint(button.bounds().center(), nullptr);
        ui::TouchSequence finger(window);
        // The touch is ended only if begin reports that it started.
        if (finger.begin(point)) finger.end(point);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> presenter;
};

TEST_F(AdControllerTest, TheBannerAsksForOneAdOfTheConfiguredUnit) {
    for (bool adComes : {true, false}) {
        SCOPED_TRACE(adComes);
        // Clears the request counts of the previous pass; without it the second pass would count 2
        // requests.
        sys::Ads::shared().resetForTesting();
        sys::Ads::shared().setLoadResultForTesting({adComes, adComes ? "" : "no fill"});
        auto ad = std::make_shared<AdController>();
        ad->loadViewIfNeeded();
        EXPECT_EQ(sys::Ads::shared().bannerRequests(), (std::map<std::string, uint64_t>{{AdController::kDefaultBannerAdUnit, 1}}));
        EXPECT_EQ(ad->bannerView()->adUnitID(), AdController::kDefaultBannerAdUnit);
        EXPECT_EQ(ad->bannerView()->rootViewController(), ad);
        EXPECT_EQ(ad->closeButton()->alpha(), 0);
        // hasAd is read only after the loop has run idle and delivered the load result set above.
        loop().runUntilIdle();
        EXPECT_EQ(ad->bannerView()->hasAd(), adComes);
    }
}

TEST_F(AdControllerTest, TheCloseButtonTakesNoTapsForThreeSecondsThenFadesInAndCloses) {
    sys::Ads::shared().setLoadResultForTesting({false, "no fill"});
    auto ad = presentAd();
    // 0.01 s short of the three-second lock, so the tap must reach whatever lies under the hidden
    // button and not dismiss.
    loop().advance(3 - 0.01);
    tapWhereCloseIs(*ad);
    EXPECT_FALSE(ad->isBeingDismissed());
    EXPECT_EQ(presenter->presentedViewController(), ad);
    EXPECT_EQ(ad->closeButton()->alpha(), 0);
    EXPECT_FALSE(ad->bannerView()->hasAd());

    // Clearing the log first makes last() the fade started by crossing the three-second mark.
    ui::AnimationLog::clear();
    loop().advance(0.01);
    EXPECT_EQ(ad->closeButton()->alpha(), 1);
    auto fade = ui::AnimationLog::last();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->duration, 0.3);
    EXPECT_TRUE(fade->touched(*ad->closeButton()));

    ASSERT_TRUE(press(ad->closeButton()));
    EXPECT_TRUE(ad->isBeingDismissed());
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
}

TEST_F(AdControllerTest, AScreenClosedEarlyLivesUntilItsFadeHasRun) {
    std::weak_ptr<AdController> weakAd;
    {
        auto ad = presentAd();
        weakAd = ad;
        // The application closes it before the close button shows.
        ad->dismiss(true);
    }
    loop().advance(ui::ViewController::kPresentationDuration);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    ASSERT_FALSE(weakAd.expired());

    // The presentation duration has already passed, so advancing 3 more seconds takes the clock
    // past the close button's fade, after which nothing holds the screen.
    loop().advance(3);
    EXPECT_TRUE(weakAd.expired());
}

}  // namespace
