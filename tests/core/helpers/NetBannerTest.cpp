/*
 * Tests the offline banner against a fake reachability source and the manual clock. SetUp points
 * reachability at the fake, installs the banner and drains the run loop, so each test starts with
 * the banner having seen Wi-Fi. Tests change the network through networkBecomes, which also drains
 * the loop so the banner reacts before the checks, then look at what a person would see through
 * onScreen, text and colour. The 2.5 s green phase, the 3 s polling and the slide animations are
 * driven by loop().advance, never by waiting.
 */
#include <gtest/gtest.h>

#include "HelpersFixture.h"
#include "core/Fonts.h"
#include "core/QZNetBanner.h"
#include "platform/base/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Window.h"

namespace {

using net::NetworkStatus;

class NetBannerTest : public HelpersTest {
protected:
    void SetUp() override {
        HelpersTest::SetUp();
        // Set before install, so whatever install starts listening to reads the fake instead of
        // the real network.
        net::Reachability::setSource(network);
        QZNetBanner::install();
        // Delivers the fake's initial Wi-Fi status before the test body runs.
        loop().runUntilIdle();
    }

    std::shared_ptr<QZNetBanner> banner() { return QZNetBanner::shared(); }
    // setStatus alone only changes the fake; running the loop until idle lets the banner handle
    // the change before the caller checks anything.
    void networkBecomes(NetworkStatus status) {
        network->setStatus(status);
        loop().runUntilIdle();
    }
    // The monitor misses what happens next: only the banner's own checks can see it.
    void monitorMissesChanges() { banner()->monitor()->stopNotifier(); }

    // What a person sees: the banner inside the window, in which colour, saying what.
    bool onScreen() const {
        auto view = QZNetBanner::shared()->bannerView();
        // All three must hold: a banner view exists, it sits in the fixture's window, and its top
        // is at 0. A hidden banner stays attached but parked above the edge, so y == 0 is what
        // tells shown from hidden.
        return view && view->window() == window && view->frame().y() == 0;
    }
    std::string text() { return banner()->label()->text(); }
    ui::Color colour() { return banner()->bannerView()->backgroundColor(); }

    // Expected background colours of the offline and back-online banners, compared through
    // sameColor.
    const ui::Color red = ui::Color::rgb255(214, 69, 69);
    const ui::Color green = ui::Color::rgb255(16, 185, 129);
    std::shared_ptr<net::FakeReachabilitySource> network =
        std::make_shared<net::FakeReachabilitySource>(NetworkStatus::ReachableViaWiFi);
};

TEST_F(NetBannerTest, NothingShowsWhileOnline) {
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_EQ(banner()->bannerView(), nullptr);
    networkBecomes(NetworkStatus::ReachableViaWWAN);
    EXPECT_EQ(banner()->bannerView(), nullptr);
}

TEST_F(NetBannerTest, OfflineBannerSpansTheTopOfTheKeyWindow) {
    networkBecomes(NetworkStatus::NotReachable);
    ASSERT_TRUE(onScreen());
    auto view = banner()->bannerView();
    EXPECT_TRUE(banner()->isVisible());
    // Height is the top inset plus 26: 47 + 26 = 73, so the banner is a 390 x 73 strip at the very
    // top.
    EXPECT_EQ(view->frame(), (ui::Rect{0, 0, 390, kNotch + 26}));
    EXPECT_DOUBLE_EQ(view->layer().zPosition(), 10000);
    EXPECT_EQ(view->autoresizingMask(), ui::Autoresizing::flexibleWidth);
    EXPECT_EQ(window->subviews().back(), view);
    EXPECT_TRUE(sameColor(colour(), red));
    EXPECT_EQ(text(), "No internet connection");
    EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, 0.25);
    EXPECT_TRUE(ui::AnimationLog::last()->touched(*view));

    auto label = banner()->label();
    // The label starts under the notch at y 47, 12 points in from each side: width 390 - 24 = 366,
    // height 20.
    EXPECT_EQ(label->frame(), (ui::Rect{12, kNotch, 390 - 24, 20}));
    EXPECT_EQ(label->font(), qz_semibold_font(13));
    EXPECT_TRUE(sameColor(label->textColor(), ui::Color::white()));
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::center);
}

TEST_F(NetBannerTest, WithoutANotchTheBannerKeeps20PointsForTheStatusBar) {
    // With the safe-area insets cleared, 20 points are kept instead: banner height 20 + 26 = 46,
    // label at y 20.
    window->setSafeAreaInsets({});
    networkBecomes(NetworkStatus::NotReachable);
    EXPECT_EQ(banner()->bannerView()->frame(), (ui::Rect{0, 0, 390, 46}));
    EXPECT_EQ(banner()->label()->frame(), (ui::Rect{12, 20, 366, 20}));
}

TEST_F(NetBannerTest, BackOnlineTurnsGreenAndLeaves2point5SecondsLater) {
    networkBecomes(NetworkStatus::NotReachable);
    loop().advance(10);
    networkBecomes(NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(sameColor(colour(), green));
    EXPECT_EQ(text(), "Back online");
    EXPECT_TRUE(banner()->isRestoredPhase());
    EXPECT_EQ(banner()->pollTimer(), nullptr) << "no polling once the network is back";

    // 2.49 s after turning green the banner is still shown; the next 0.01 s reaches exactly 2.5 s
    // and it slides away.
    loop().advance(2.49);
    EXPECT_TRUE(onScreen());
    loop().advance(0.01);
    EXPECT_FALSE(onScreen());
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_FALSE(banner()->isRestoredPhase());
    // maxY 0 means the view is still there, but its origin is at minus its own height.
    EXPECT_DOUBLE_EQ(banner()->bannerView()->frame().maxY(), 0) << "slid up out of the window";
    EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, 0.25);
}

TEST_F(NetBannerTest, LostAgainBeforeTheGreenBannerLeavesStaysRed) {
    networkBecomes(NetworkStatus::NotReachable);
    loop().advance(1);
    networkBecomes(NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(sameColor(colour(), green));
    loop().advance(1);
    // Losing the network 1 s into the green phase turns the same banner red again and clears the
    // restored phase.
    networkBecomes(NetworkStatus::NotReachable);
    EXPECT_TRUE(sameColor(colour(), red));
    EXPECT_EQ(text(), "No internet connection");
    EXPECT_FALSE(banner()->isRestoredPhase());

    // Past the green banner's 2.5 s, before the next poll could bring a lost banner back.
    loop().advance(2);
    EXPECT_TRUE(onScreen());
    EXPECT_TRUE(banner()->isVisible());
    EXPECT_TRUE(sameColor(colour(), red));
    // 7 s more: polling keeps the banner red while the fake stays offline.
    loop().advance(5);
    EXPECT_TRUE(onScreen());
}

TEST_F(NetBannerTest, WhileOfflineTheNetworkIsTestedEvery3Seconds) {
    networkBecomes(NetworkStatus::NotReachable);
    ASSERT_NE(banner()->pollTimer(), nullptr);
    EXPECT_DOUBLE_EQ(banner()->pollTimer()->interval(), 3);
    EXPECT_TRUE(banner()->pollTimer()->repeats());

    // From here only the 3 s poll timer, started when the network went down, can notice changes.
    monitorMissesChanges();
    loop().advance(1);
    networkBecomes(NetworkStatus::ReachableViaWiFi);
    EXPECT_TRUE(sameColor(colour(), red)) << "nobody has looked yet";
    // 1 + 1.9 = 2.9 s since the timer started: no poll has run, so the banner is still red.
    loop().advance(1.9);
    loop().runUntilIdle();
    EXPECT_TRUE(sameColor(colour(), red));
    // Reaches 3.0 s: the poll fires, sees Wi-Fi and turns the banner green.
    loop().advance(0.1);
    loop().runUntilIdle();
    EXPECT_TRUE(sameColor(colour(), green));
    EXPECT_EQ(text(), "Back online");
}

TEST_F(NetBannerTest, PollingStaysOnWhileTheNetworkStaysDown) {
    networkBecomes(NetworkStatus::NotReachable);
    auto timer = banner()->pollTimer();
    loop().advance(30);
    // 30 s is ten intervals; the same timer object is still in place and still valid.
    EXPECT_EQ(banner()->pollTimer(), timer) << "one poll timer, not one per check";
    EXPECT_TRUE(timer->isValid());
    EXPECT_TRUE(onScreen());
}

TEST_F(NetBannerTest, BecomingActiveTestsTheNetworkAtOnce) {
    networkBecomes(NetworkStatus::NotReachable);
    monitorMissesChanges();
    // The monitor is stopped, so this change is only seen if something checks the network.
    network->setStatus(NetworkStatus::ReachableViaWWAN);
    // Resigning and becoming active again, with no time advanced, is what makes the banner check
    // at once.
    ui::Application::shared().resignActive();
    ui::Application::shared().becomeActive();
    loop().runUntilIdle();
    EXPECT_TRUE(sameColor(colour(), green));
}

TEST_F(NetBannerTest, TextsFollowTheApplicationsLanguage) {
    // Switches the fixture's text tables, so both banner texts come out in German.
    useLanguage("de");
    networkBecomes(NetworkStatus::NotReachable);
    EXPECT_EQ(text(), "Keine Internetverbindung");
    networkBecomes(NetworkStatus::ReachableViaWiFi);
    EXPECT_EQ(text(), "Wieder online");
}

TEST_F(NetBannerTest, ANewKeyWindowGetsABannerThatSlidesIn) {
    networkBecomes(NetworkStatus::NotReachable);
    auto first = banner()->bannerView();
    // A second window made key leaves the fixture's window no longer key.
    auto other = std::make_shared<ui::Window>(ui::Rect{0, 0, 390, 844});
    other->makeKeyAndVisible();
    loop().advance(3);  // the next poll shows the banner again, now in the key window
    loop().runUntilIdle();

    auto moved = banner()->bannerView();
    EXPECT_EQ(moved->window(), other);
    EXPECT_EQ(moved->frame().y(), 0) << "visible, not waiting above the edge";
    // The first banner view was taken out of the old window rather than left behind.
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_TRUE(banner()->isVisible());
}

TEST_F(NetBannerTest, NoKeyWindowNoBanner) {
    // Leaves the application without a key window, so the banner has nowhere to go.
    ui::Application::shared().resetForTesting();
    networkBecomes(NetworkStatus::NotReachable);
    EXPECT_EQ(banner()->bannerView(), nullptr);
    EXPECT_FALSE(banner()->isVisible());
}

TEST_F(NetBannerTest, InstallRunsOnce) {
    auto monitor = banner()->monitor();
    // A second install keeps the first monitor, and the banner still works afterwards.
    QZNetBanner::install();
    EXPECT_EQ(banner()->monitor(), monitor);
    networkBecomes(NetworkStatus::NotReachable);
    EXPECT_TRUE(onScreen());
}

}  // namespace
