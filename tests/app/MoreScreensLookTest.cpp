// What a person sees of the ad screen, the QR scanner, the tutorial video and a camera card still
// waiting for its cover, each reached the way the application reaches it and drawn from the
// application's own storyboard table: every control seen where it is, its text whole, and pressed
// through the window.
#include <gtest/gtest.h>

#include "account/AdController.h"
#include "account/CodeVC.h"
#include "account/FirstStart.h"
#include "account/MainCell.h"
#include "account/QZQRScanController.h"
#include "account/VideoInstructionViewController.h"
#include "platform/system/Ads.h"
#include "platform/system/CameraPermission.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/support/look/ScreenLook.h"

namespace {

using screen_look::isSeenAndReadable;
using screen_look::tapOn;

// Extends the app-screens fixture with a way to find which screen lies on top of home.
class MoreScreensLookTest : public AppScreensTest {
protected:
    // Follows presentedViewController from the navigation controller to the last screen in the
    // chain. When nothing is presented it returns navigation itself, which is why comparing the
    // result with navigation checks that a screen was dismissed.
    std::shared_ptr<ui::ViewController> shownOverHome() const {
        std::shared_ptr<ui::ViewController> screen = navigation;
        while (screen->presentedViewController()) screen = screen->presentedViewController();
        return screen;
    }
};

TEST_F(MoreScreensLookTest, TheAdsCloseMarkShowsAfterThreeSecondsAndClosesIt) {
    pastFirstStart();
    settings().setShowAdsPopup(true);
    settings().setShowAdsPopupClick(1);
    launchHome();
    loop().runUntilIdle();
    // Runs past the presentation animation so the ad is fully in place before its views are
    // measured.
    loop().advance(ui::ViewController::kPresentationDuration);
    loop().runUntilIdle();
    auto ad = std::dynamic_pointer_cast<AdController>(shownOverHome());
    ASSERT_NE(ad, nullptr) << "the home screen's appearance brings the ad";
    EXPECT_TRUE(isSeenAndReadable(*ad->bannerView())) << "the ad is seen where it is";
    EXPECT_EQ(ad->bannerView()->headlineLabel()->text(), "Test ad");
    EXPECT_TRUE(isSeenAndReadable(*ad->bannerView()->badgeLabel()));
    // The headline must reach a contrast ratio of at least 4.5 to 1 against what lies behind it.
    EXPECT_GE(screen_look::contrastRatio(*ad->bannerView()->headlineLabel()), 4.5);
    EXPECT_FALSE(screen_look::isVisible(*ad->closeButton()));
    // tapOn returns false when a touch cannot land on the control, which is the case here because
    // the close button is not yet visible.
    EXPECT_FALSE(tapOn(*ad->closeButton())) << "no close for the first 3 s";

    // Three seconds plus a 0.3 s margin, so the close mark's delay has surely passed before it is
    // checked.
    loop().advance(3 + 0.3);
    loop().runUntilIdle();
    // Keeps the window's drawing under the name "ad" so a person can look at it.
    screen_look::keepPicture(*window, "ad");
    EXPECT_TRUE(isSeenAndReadable(*ad->closeButton()));
    ASSERT_TRUE(tapOn(*ad->closeButton()));
    settle();
    EXPECT_EQ(shownOverHome(), navigation);
}

TEST_F(MoreScreensLookTest, AnAdThatDoesNotComeLeavesItsPlaceEmpty) {
    pastFirstStart();
    // The load fails with "no fill". The ad screen is still expected to be presented, but its
    // banner must not be visible.
    sys::Ads::shared().setLoadResultForTesting({.loaded = false, .error = "no fill"});
    settings().setShowAdsPopup(true);
    settings().setShowAdsPopupClick(1);
    launchHome();
    settle();
    auto ad = std::dynamic_pointer_cast<AdController>(shownOverHome());
    ASSERT_NE(ad, nullptr);
    EXPECT_FALSE(screen_look::isVisible(*ad->bannerView()));
}

TEST_F(MoreScreensLookTest, TheScannerShowsItsViewfinderHintAndCloseButton) {
    pastFirstStart();
    launchHome();
    settle();
    // The code-entry screen is built from the main storyboard and pushed without animation, rather
    // than reached through home's controls.
    auto entry = std::dynamic_pointer_cast<CodeVC>(ui::Storyboard::main()->instantiateViewController(CodeVC::kStoryboardIdentifier));
    navigation->pushViewController(entry, false);
    settle();
    // Camera permission is granted before the tap, so the press on the scan button is expected to
    // present the scanner.
    sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::authorized);
    ASSERT_TRUE(tapOn(*entry->qzScanButton()));
    settle();
    auto scanner = std::dynamic_pointer_cast<QZQRScanController>(shownOverHome());
    ASSERT_NE(scanner, nullptr);
    screen_look::keepPicture(*window, "qr-scanner");
    EXPECT_TRUE(screen_look::isVisible(*scanner->viewfinder()));
    EXPECT_TRUE(isSeenAndReadable(*scanner->hintLabel()));
    EXPECT_TRUE(isSeenAndReadable(*scanner->closeButton()));
    ASSERT_TRUE(tapOn(*scanner->closeButton()));
    settle();
    EXPECT_EQ(shownOverHome(), navigation);
    // Closing the scanner dismisses only the scanner, so the code-entry screen is still on top of
    // the stack.
    EXPECT_EQ(navigation->topViewController(), entry);
}

TEST_F(MoreScreensLookTest, TheFirstStartsTutorialVideoShowsItsTitleAndSkip) {
    // pastFirstStart is not called here, so this launch is a first start and the tutorial is
    // expected over home.
    defaults().setBool(true, HomeVC::kLoginShownKey);
    launchHome();
    settle();
    auto tutorial = std::dynamic_pointer_cast<VideoInstructionViewController>(shownOverHome());
    ASSERT_NE(tutorial, nullptr) << "the first start shows the tutorial";
    screen_look::keepPicture(*window, "tutorial-video");
    EXPECT_TRUE(isSeenAndReadable(*tutorial->titleLabel()));
    EXPECT_TRUE(isSeenAndReadable(*tutorial->skipButton()));
    // The skip button must lie clear of the player, or the video would hide it.
    EXPECT_FALSE(tutorial->skipButton()->frame().intersects(tutorial->playerView()->frame()));
    EXPECT_TRUE(screen_look::isVisible(*tutorial->playerView())) << "the video's place shows";
    ASSERT_TRUE(tapOn(*tutorial->skipButton()));
    settle();
    EXPECT_EQ(shownOverHome(), navigation);
    EXPECT_TRUE(FirstStart::isOver());
}

// Before its cover comes, a card shows a picture placeholder over the whole of the cover's place,
// its mark clear of the camera's name; the cover, once come, leaves the share button in sight.
TEST_F(MoreScreensLookTest, ACardWithoutItsCoverShowsAPicturePlaceholderInItsPlace) {
    pastFirstStart();
    store("ABCD2345", 1700000000);
    launchHome();
    settle();
    // The watch button on home leads to the camera list, whose first row is the stored camera.
    ASSERT_TRUE(tapOn(*home->watchButton()));
    settle();
    auto list = std::dynamic_pointer_cast<MainVC>(navigation->topViewController());
    ASSERT_NE(list, nullptr);
    auto card = std::dynamic_pointer_cast<MainCell>(list->mainTable()->cellForRow({0, 0}));
    ASSERT_NE(card, nullptr);
    const auto& placeholder = *card->placeholderImage();
    ASSERT_FALSE(placeholder.isHidden());
    EXPECT_TRUE(screen_look::isVisible(placeholder));

    // The placeholder is drawn once shown and once hidden. Pixels that differ between the two
    // drawings are the ones it covers.
    const auto with = screen_look::draw(placeholder);
    card->placeholderImage()->setHidden(true);
    const auto without = screen_look::draw(placeholder);
    card->placeholderImage()->setHidden(false);
    // The frame is in window points, and the loops double it to pixels at two pixels per point.
    const ui::Rect frame = placeholder.convertRect(placeholder.bounds(), nullptr);
    int inside = 0, changed = 0;
    // The loops skip two pixels at each edge and sample every other pixel. For example, a frame
    // from x 10 to 110 points gives pixel x from 22 up to 216, which is 98 samples per row.
    for (int y = int(frame.minY() * 2) + 2; y < int(frame.maxY() * 2) - 2; y += 2) {
        for (int x = int(frame.minX() * 2) + 2; x < int(frame.maxX() * 2) - 2; x += 2) {
            ++inside;
            const ui::Color a = with->pixelAt(x, y), b = without->pixelAt(x, y);
            // A pixel counts as changed when its red, green and blue differences add up to more
            // than 0.05.
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.05) ++changed;
        }
    }
    // Integer division is used here: with 4900 samples, more than 4410 must have changed.
    EXPECT_GT(changed, inside * 9 / 10) << "the placeholder covers the cover's place";
    const ui::Size mark = placeholder.image()->size();
    // The mark is taken to sit centred in the frame at its image's own size, and it must not
    // overlap the title in window coordinates.
    const ui::Rect markFrame{frame.midX() - mark.width / 2, frame.midY() - mark.height / 2, mark.width, mark.height};
    EXPECT_FALSE(markFrame.intersects(card->titleLabel()->convertRect(card->titleLabel()->bounds(), nullptr)));

    // A cover, once come, lies under the card's share button, not over it.
    card->translationCover()->setImage(ui::Image::filled({350, 200}, ui::Color::rgb(0.9, 0.6, 0.2)));
    // The share button is found by its tag within the card's content view.
    const auto share = card->contentView()->viewWithTag(MainVC::kShareButtonTag);
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(isSeenAndReadable(*share));
    // A successful tap shows that the cover image does not sit over the share button.
    ASSERT_TRUE(tapOn(*share));
}

}  // namespace
