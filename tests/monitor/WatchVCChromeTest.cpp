// The monitor's chrome: the sliding panel, pinch and pan on the picture, the turning buttons, the
// background and return, network notices and the settings screens.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "monitor/BrightnessSettings.h"
#include "monitor/MotionSettings.h"
#include "platform/desktop/TouchRouter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "tests/monitor/WatchVCFixture.h"
#include "tests/support/Press.h"

namespace {

// The arrow's two images, as small stand-ins the screen finds by name.
class WatchVCChromeTest : public WatchVCTest {
protected:
    void SetUp() override {
        WatchVCTest::SetUp();
        for (const char* name : {"down_icon", "up_icon"}) {
            ui::Image::filled({20, 20}, ui::Color::white())->writePNG(phone.dataRoot + "/" + name + ".png");
        }
        ui::Image::addSearchDirectory(phone.dataRoot);
    }
    void TearDown() override {
        ui::Image::clearSearchDirectories();
        WatchVCTest::TearDown();
    }
    std::string arrowImage() const {
        const auto image = screen->moveBottomViewButton()->image();
        return image ? image->name() : "no image";
    }
};

std::shared_ptr<ui::PinchGestureRecognizer> pinchOf(ui::View& view) {
    for (const auto& recognizer : view.gestureRecognizers()) {
        if (auto pinch = std::dynamic_pointer_cast<ui::PinchGestureRecognizer>(recognizer)) return pinch;
    }
    return nullptr;
}

std::shared_ptr<ui::PanGestureRecognizer> panOf(ui::View& view) {
    for (const auto& recognizer : view.gestureRecognizers()) {
        if (auto pan = std::dynamic_pointer_cast<ui::PanGestureRecognizer>(recognizer)) return pan;
    }
    return nullptr;
}

// A point of the view, in its window's coordinates.
ui::Point inWindow(const ui::View& view, ui::Point point) { return view.convertPoint(point, view.window().get()); }

TEST_F(WatchVCChromeTest, TheArrowRaisesAndLowersThePanel) {
    openScreen();
    press(screen->moveBottomViewButton());
    EXPECT_EQ(panelView()->frame(), (ui::Rect{0, 570, 390, 240}));
    ASSERT_TRUE(ui::AnimationLog::last());
    EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, 0.2);
    loop().advance(0.2);
    EXPECT_EQ(arrowImage(), "down_icon");

    // A drag down the panel, as the desktop window hands the mouse on.
    desktop::TouchRouter mouse(window);
    const ui::Point grip = inWindow(*panelView(), {20, 10});
    mouse.fingerDown(1, grip);
    for (double y : {10.0, 20.0, 30.0}) mouse.fingerMoved(1, {grip.x, grip.y + y});
    mouse.fingerUp(1, {grip.x, grip.y + 40});
    loop().advance(0.2);
    EXPECT_EQ(panelView()->frame(), (ui::Rect{0, 700, 390, 110}));
    EXPECT_EQ(arrowImage(), "up_icon");
}

TEST_F(WatchVCChromeTest, ADragOnThePanelMovesItOnceWhenItEnds) {
    openScreen();
    // A drag up the panel, as the desktop window hands the mouse on. Only its end moves the panel.
    desktop::TouchRouter mouse(window);
    const ui::Point grip = inWindow(*panelView(), {20, 10});
    mouse.fingerDown(1, grip);
    for (double y : {-5.0, -20.0, -45.0}) mouse.fingerMoved(1, {grip.x, grip.y + y});
    loop().advance(0.2);
    EXPECT_EQ(panelView()->frame(), (ui::Rect{0, 700, 390, 110})) << "still down";
    mouse.fingerUp(1, {grip.x, grip.y - 60});
    loop().advance(0.2);
    EXPECT_EQ(panelView()->frame(), (ui::Rect{0, 570, 390, 240}));
    EXPECT_EQ(arrowImage(), "down_icon");

    // A drag that is called off (the window loses the pointer) leaves the panel where it is.
    const ui::Point raised = inWindow(*panelView(), {20, 10});
    mouse.fingerDown(1, raised);
    for (double y : {5.0, 30.0}) mouse.fingerMoved(1, {raised.x, raised.y + y});
    mouse.cancelAll();
    loop().advance(0.2);
    EXPECT_EQ(panelView()->frame(), (ui::Rect{0, 570, 390, 240}));
}

TEST_F(WatchVCChromeTest, PinchZoomStaysBetweenOneAndThreeAndRecentresAtOne) {
    openScreen();
    auto pinch = pinchOf(*screen->playerView());
    ASSERT_TRUE(pinch);
    const auto zoom = [&] { return screen->playerView()->transform().scaleX(); };

    // Two fingers on the picture, as a touchscreen hands them on: each move scales the pinch by
    // the ratio of the fingers' distances.
    desktop::TouchRouter fingers(window);
    const auto spreadTo = [&](ui::Point first, double distance) { fingers.fingerMoved(2, {first.x + distance, first.y}); };

    // Pinching in on an unzoomed picture holds it at 1 and centres it.
    screen->playerView()->setCenter({100, 100});
    const ui::Point first{100, 300};
    fingers.fingerDown(1, first);
    fingers.fingerDown(2, {first.x + 100, first.y});
    spreadTo(first, 20);
    EXPECT_DOUBLE_EQ(zoom(), 1);
    EXPECT_EQ(screen->playerView()->center(), (ui::Point{195, 422}));

    spreadTo(first, 28);  // 1.4 times, damped by half
    EXPECT_NEAR(zoom(), 1.2, 1e-9);
    EXPECT_DOUBLE_EQ(pinch->scale(), 1);
    for (double distance : {28.0 * 9, 28.0 * 9 * 5}) {
        spreadTo(first, distance);
        EXPECT_NEAR(zoom(), 3, 1e-9);
    }
    fingers.fingerUp(2, {first.x + 28.0 * 9 * 5, first.y});  // lifting the fingers changes nothing
    fingers.fingerUp(1, first);
    EXPECT_NEAR(zoom(), 3, 1e-9);

    const ui::Point again = ui::centreIn(*window, *screen->playerView());
    fingers.fingerDown(1, again);
    fingers.fingerDown(2, {again.x + 160, again.y});
    for (double distance : {80.0, 40.0, 20.0, 10.0}) spreadTo(again, distance);
    fingers.fingerUp(2, {again.x + 10, again.y});
    fingers.fingerUp(1, again);
    EXPECT_NEAR(zoom(), 1, 1e-9);
    // The picture keeps its quarter turn.
    EXPECT_NEAR(screen->playerView()->transform().angle(), std::numbers::pi / 2, 1e-9);
}

TEST_F(WatchVCChromeTest, DraggingSlidesACoveringPictureAndSetsBackAnUncoveredOne) {
    openScreen();
    auto pan = panOf(*screen->playerView());
    ASSERT_TRUE(pan);
    const auto start = screen->playerView()->frame();

    // A drag on the picture, as the desktop window hands the mouse on: the picture follows the
    // pointer in the screen's coordinates, though it is turned a quarter.
    desktop::TouchRouter mouse(window);
    const ui::Point grip{100, 300};
    mouse.fingerDown(1, grip);
    mouse.fingerMoved(1, {grip.x + 10, grip.y + 30});
    auto moved = screen->playerView()->frame();
    EXPECT_NEAR(moved.origin.x, start.origin.x + 10, 1e-9);
    EXPECT_NEAR(moved.origin.y, start.origin.y + 30, 1e-9);
    EXPECT_EQ(pan->translationIn(screen->playerView().get()), (ui::Point{0, 0}));

    mouse.fingerMoved(1, {grip.x + 15, grip.y + 35});
    const auto setBack = screen->playerView()->frame();
    EXPECT_DOUBLE_EQ(setBack.origin.x, -5);
    EXPECT_DOUBLE_EQ(setBack.origin.y, -5);
    EXPECT_DOUBLE_EQ(setBack.size.width, moved.size.width);
    EXPECT_DOUBLE_EQ(setBack.size.height, moved.size.height);
    EXPECT_EQ(pan->state(), ui::GestureState::ended);
    mouse.fingerUp(1, {grip.x + 15, grip.y + 35});
}

TEST_F(WatchVCChromeTest, TheControlButtonsTurnWithThePhone) {
    openScreen();
    struct Case {
        ui::DeviceOrientation orientation;
        double angle;
    } cases[] = {
        {ui::DeviceOrientation::landscapeLeft, std::numbers::pi / 2},
        {ui::DeviceOrientation::landscapeRight, -std::numbers::pi / 2},
        {ui::DeviceOrientation::portraitUpsideDown, std::numbers::pi},
        {ui::DeviceOrientation::faceUp, 0},
        {ui::DeviceOrientation::landscapeLeft, std::numbers::pi / 2},
        {ui::DeviceOrientation::portrait, 0},
    };
    const std::shared_ptr<ui::Button> buttons[] = {
        iconButton("screenshot_icon"),      screen->brightButton(),     soundButton(),
        iconButton("torch"),       iconButton("night_mode"), iconButton("change_camera"),
        screen->motionButton(),          iconButton("recorder_icon"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        ui::Device::current().setOrientation(c.orientation);
        for (const auto& button : buttons) {
            EXPECT_EQ(button->transform(), ui::AffineTransform::rotation(c.angle));
        }
        EXPECT_DOUBLE_EQ(ui::AnimationLog::last()->duration, 0.2);
    }
    EXPECT_EQ(hdButton()->transform(), ui::AffineTransform::identity());
}

TEST_F(WatchVCChromeTest, TheBackgroundStopsTheVideoAndTheReturnStartsIt) {
    openScreen();
    playLive();
    loop().advance(10);
    emit(media::kRtmpPlayerBuffering);  // a stall deadline waits

    ui::Application::shared().enterBackground();
    loop().runUntilIdle();
    EXPECT_TRUE(phone.journalHas("mon_bg_stop"));
    EXPECT_FALSE(player->isRunning());
    emit(media::kRtmpPlayerStopped);

    const auto starts = player->startCount();
    loop().advance(1);
    ui::Application::shared().becomeActive();
    loop().runUntilIdle();
    EXPECT_EQ(player->startCount(), starts + 1);
    // The background dropped the deadline, and the stopped player's event armed none: nothing
    // restarts the picture 6 s after the stall.
    loop().advance(5);
    EXPECT_FALSE(phone.journalHas("mon_stall_recover_1"));
    const auto events = phone.journal();
    const auto stop = std::find(events.begin(), events.end(), "mon_bg_stop");
    EXPECT_NE(std::find(stop, events.end(), "mon_fg_start"), events.end());

    // Becoming active without having been in the background starts nothing more.
    ui::Application::shared().resignActive();
    ui::Application::shared().becomeActive();
    loop().runUntilIdle();
    EXPECT_EQ(player->startCount(), starts + 1);
}

TEST_F(WatchVCChromeTest, NetworkChangesAreOnlyLogged) {
    auto source = std::make_shared<net::FakeReachabilitySource>(net::NetworkStatus::ReachableViaWiFi);
    net::Reachability::setSource(source);
    openScreen();
    source->setStatus(net::NetworkStatus::NotReachable);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.logHas("no"));
    source->setStatus(net::NetworkStatus::ReachableViaWWAN);
    loop().runUntilIdle();
    EXPECT_TRUE(phone.logHas("cell"));
    EXPECT_TRUE(player->isRunning());
}

TEST_F(WatchVCChromeTest, SettingsButtonsOpenTheirScreens) {
    auto board = std::make_shared<ui::Storyboard>("MonitorTest");
    std::vector<std::string> opened;
    for (const char* segue : {"motionSettings", "audioMotionSettings", "brightnessSettings", "sendSound"}) {
        board->registerSegue(WatchVC::kStoryboardIdentifier, segue,
                             {.destinationFactory = [&opened, segue] {
                                  opened.push_back(segue);
                                  return std::make_shared<ui::ViewController>();
                              }});
    }
    openScreen(kCode, [&](WatchVC& screen) { screen.setStoryboard(board, WatchVC::kStoryboardIdentifier); });
    openPanel();

    press(screen->selectSoundButton());
    EXPECT_EQ(opened, (std::vector<std::string>{"sendSound"}));  // at once, without the gate
    navigation->popToViewController(screen, false);

    for (auto [button, segue] : {std::pair{screen->motionButton(), "motionSettings"},
                                 {screen->soundDetectorButton(), "audioMotionSettings"},
                                 {screen->brightButton(), "brightnessSettings"}}) {
        SCOPED_TRACE(segue);
        const auto before = opened.size();
        press(button);
        // The gate answers from the permission query's thread.
        ASSERT_TRUE(loop().runUntil([&] { return opened.size() > before; }, 5));
        EXPECT_EQ(opened.back(), segue);
        navigation->popToViewController(screen, false);
        loop().runUntilIdle();
    }
}

TEST_F(WatchVCChromeTest, TheSettingsScreensReceiveTheCodeAndTheCameraValues) {
    quietPushGate();
    auto board = std::make_shared<ui::Storyboard>("MonitorTest");
    std::shared_ptr<MotionSettings> motion;
    std::shared_ptr<BrightnessSettings> brightness;
    for (const char* segue : {"motionSettings", "audioMotionSettings"}) {
        board->registerSegue(WatchVC::kStoryboardIdentifier, segue, {.destinationFactory = [&motion] {
                                 motion = std::make_shared<MotionSettings>();
                                 return motion;
                             }});
    }
    board->registerSegue(WatchVC::kStoryboardIdentifier, "brightnessSettings", {.destinationFactory = [&brightness] {
                             brightness = std::make_shared<BrightnessSettings>();
                             return brightness;
                         }});
    openScreen(kCode, [&](WatchVC& screen) { screen.setStoryboard(board, WatchVC::kStoryboardIdentifier); });
    pushRecord({{"online", "1"},
                {"videoMotion", 1},
                {"audioMotion", 0},
                {"autorecord_video", 0},
                {"autorecord_audio", 2},
                {"bright_level", 7}});

    ASSERT_TRUE(pressInPanel(screen->soundDetectorButton()));
    loop().runUntilIdle();
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->translationCode(), kCode);
    EXPECT_EQ(motion->what(), "audio");
    EXPECT_TRUE(motion->videoMotion());
    EXPECT_FALSE(motion->audioMotion());
    EXPECT_FALSE(motion->autoVideoOnServer());
    EXPECT_TRUE(motion->autoAudioOnServer());
    navigation->popToViewController(screen, false);
    ASSERT_TRUE(pressInPanel(iconButton("motion_icon")));
    loop().runUntilIdle();
    EXPECT_EQ(motion->what(), "motion");
    navigation->popToViewController(screen, false);

    ASSERT_TRUE(pressInPanel(screen->brightButton()));
    loop().runUntilIdle();
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->translationCode(), kCode);
    EXPECT_EQ(brightness->sliderValue(), 7.0f);
    navigation->popToViewController(screen, false);
    loop().runUntilIdle();
}

// A live picture the shape of the one before repaints only where it shows, between the bars, so
// the top bar and the controls around it cost nothing per picture; a picture of another shape
// repaints the whole screen, bars included.
TEST_F(WatchVCChromeTest, ALivePictureRepaintsOnlyWhereItShows) {
    openScreen();
    playLive();
    const auto put = [&](int width, int height) {
        player->surface()->put(media::PixelBuffer::create(media::PixelFormat::BGRA, width, height));
        loop().runUntilIdle();
        return window->takeNeedsDisplay();
    };
    put(1280, 720);
    const auto part = put(1280, 720);
    ASSERT_EQ(part.size(), 1u);
    // Turned across the 390 x 844 screen, a 1280 x 720 picture fits 390 x 693.3 between bars.
    EXPECT_NEAR(part[0].minX(), 0, 1e-6);
    EXPECT_NEAR(part[0].width(), 390, 1e-6);
    EXPECT_NEAR(part[0].height(), 1280 * 390.0 / 720, 1e-6);
    EXPECT_NEAR(part[0].minY(), (844 - 1280 * 390.0 / 720) / 2, 1e-6);

    const auto whole = put(720, 1280);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], (ui::Rect{0, 0, 390, 844}));
}

}  // namespace
