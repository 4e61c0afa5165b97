// The camera phone's own controls: microphone, lock and slide-to-unlock, HD and the quality
// level, the camera switch, the torch the record asks for, rotation and the welcome hint.
#include <numbers>

#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "camera/CameraKeys.h"
#include "camera/publish/CameraSwitch.h"
#include "core/widgets/ZTSlideContainerView.h"
#include "core/widgets/ZTSlideView.h"
#include "platform/media/CaptureDevice.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Touch.h"
#include "tests/camera/screen/StreamVCDeviceFixture.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

namespace {

using nlohmann::json;

// drawnOn and drawnOff match the round buttons' two looks: white at 0.9 alpha with a black tint,
// or clear with a white tint. backCamera returns the back wide-angle device, or null if there is
// none, so torchOn reads the hardware's torch mode rather than the screen's state.
class StreamVCControlsTest : public StreamVCDeviceTest {
protected:
    static bool drawnOn(const ui::Button& button) {
        return button.backgroundColor() == ui::Color::white(1, 0.9) && button.tintColor() == ui::Color::black();
    }
    static bool drawnOff(const ui::Button& button) {
        return button.backgroundColor() == ui::Color::clear() && button.tintColor() == ui::Color::white();
    }
    std::shared_ptr<media::CaptureDevice> backCamera() {
        for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
            if (device->position() == media::CaptureDevicePosition::back) return device;
        }
        return nullptr;
    }
    bool torchOn() { return backCamera()->torchMode() == media::CaptureTorchMode::on; }
};

// Four 48×48 buttons share one bar at y 10, each rounded with radius 24 and a 1-point border. They
// sit at x 20, 78, width − 128 and width − 68, so the microphone ends 20 points from the right
// edge. Only the microphone starts drawn on.
TEST_F(StreamVCControlsTest, FourRoundButtonsInTheBottomBar) {
    openScreen();
    double width = screen->view()->bounds().size.width;
    struct Expected {
        std::shared_ptr<ui::Button> button;
        double x;
        bool on;
    };
    for (const auto& [button, x, on] : std::vector<Expected>{{switchButton(), 20, false},
                                                               {hdButton(), 78, false},
                                                               {screen->lockButton(), width - 128, false},
                                                               {microphoneButton(), width - 68, true}}) {
        ASSERT_TRUE(button);
        EXPECT_EQ(button->superview(), switchButton()->superview()) << "one bar";
        EXPECT_EQ(button->frame(), (ui::Rect{x, 10, 48, 48}));
        EXPECT_EQ(button->layer().cornerRadius(), 24);
        EXPECT_EQ(button->layer().borderWidth(), 1);
        EXPECT_TRUE(button->clipsToBounds());
        EXPECT_EQ(on ? drawnOn(*button) : drawnOff(*button), true) << x;
    }
    EXPECT_EQ(hdButton()->title(), "HD");
}

// The transport is cleared after the intro so that only the presses count. Muting sets the
// defaults key and draws the button off, and neither press sends a request.
TEST_F(StreamVCControlsTest, TheMicrophoneSwitchFlipsTheMuteAndTellsNoOne) {
    openPublishingScreen();
    waitForTheQRIntro();
    loop().runUntilIdle();
    transport->clear();
    ASSERT_TRUE(press(microphoneButton()));
    EXPECT_TRUE(defaults().boolForKey(DefaultsKey::kIsStreamMuted));
    EXPECT_TRUE(drawnOff(*microphoneButton()));
    press(microphoneButton());
    EXPECT_FALSE(defaults().boolForKey(DefaultsKey::kIsStreamMuted));
    EXPECT_TRUE(drawnOn(*microphoneButton()));
    loop().runUntilIdle();
    EXPECT_TRUE(transport->requests().empty());
}

// send_locked fails, yet the overlay appears at once as the front-most subview and stays. A record
// with locked null then hides it. A slide that stops half-way springs back and stays locked, while
// a full slide unlocks and sends is_locked=0.
TEST_F(StreamVCControlsTest, LockShowsTheOverlayAtOnceAndSlidingUnlocks) {
    transport->respond("send_locked.php", failure());
    openPublishingScreen();
    waitForTheQRIntro();
    screen->view()->layoutIfNeeded();
    ASSERT_EQ(screen->dragContainerView()->delegate(), screen);

    press(screen->lockButton());
    EXPECT_FALSE(screen->lockView()->isHidden());
    EXPECT_EQ(screen->view()->subviews().back(), screen->lockView());
    loop().runUntilIdle();
    EXPECT_FALSE(screen->lockView()->isHidden()) << "a failed request leaves the overlay";
    EXPECT_EQ(requestsStartingWith("send_locked.php"),
              std::vector<std::string>{"send_locked.php?code=ABCD2345&is_locked=1"});

    // The record then rules.
    postMqttInfo({{"locked", nullptr}});
    EXPECT_TRUE(screen->lockView()->isHidden());

    press(screen->lockButton());
    const auto& track = *screen->dragContainerView();
    // The slide's end is converted into window coordinates and paired with the handle's centre;
    // the half-way target is their midpoint.
    const ui::Point end = track.convertPoint(track.slideEnd(), window.get());
    const ui::Point start = ui::centreIn(*window, *track.dragView());
    slide(*track.dragView(), {(start.x + end.x) / 2, (start.y + end.y) / 2});
    loop().advance(ZTSlideContainerView::kReturnDuration);
    EXPECT_FALSE(screen->lockView()->isHidden()) << "a slide that stops half-way leaves it locked";
    slide(*track.dragView(), end);
    EXPECT_TRUE(screen->lockView()->isHidden());
    loop().runUntilIdle();
    EXPECT_EQ(requestsStartingWith("send_locked.php").back(), "send_locked.php?code=ABCD2345&is_locked=0");
}

// A press flips the title to SD and draws the button on before any reply, and sends enabled=1.
// Without hd 1 in the record, a second tap asks for enabled=1 again; after the record says 1, a
// tap returns to HD, drawn off, and sends enabled=0.
TEST_F(StreamVCControlsTest, TheHdButtonAsksTheServiceAndDrawsAtOnce) {
    openPublishingScreen();
    waitForTheQRIntro();
    press(hdButton());
    EXPECT_EQ(hdButton()->title(), "SD");
    EXPECT_TRUE(drawnOn(*hdButton()));
    EXPECT_EQ(parts.cameras.size(), 1u);
    loop().runUntilIdle();
    EXPECT_EQ(requestsStartingWith("send_hd.php"), std::vector<std::string>{"send_hd.php?code=ABCD2345&enabled=1"});
    // HD waits for the record: a second tap asks for it again.
    press(hdButton());
    EXPECT_EQ(hdButton()->title(), "SD");
    loop().runUntilIdle();
    EXPECT_EQ(requestsStartingWith("send_hd.php").back(), "send_hd.php?code=ABCD2345&enabled=1");

    postMqttInfo({{"hd", 1}});
    press(hdButton());
    EXPECT_EQ(hdButton()->title(), "HD");
    EXPECT_TRUE(drawnOff(*hdButton()));
    loop().runUntilIdle();
    EXPECT_EQ(requestsStartingWith("send_hd.php").back(), "send_hd.php?code=ABCD2345&enabled=0");
}

// While WHIP publishes the HD button steps the quality level; the WHIP video's cap follows it.
TEST_F(StreamVCControlsTest, TheQualityLevelCyclesSdHdFhdWithAOneSecondBlock) {
    // Starting from the SD cap (1,000,000, 2.0), presses step the level 1 → 0 → 2, giving HD, FHD
    // and then SD. Each press sets the stored level, the title and the cap, draws the button on
    // for levels below 2, and blocks it for one second. The request sends enabled=0 only for SD.
    openWhipLiveCamera();
    waitForTheQRIntro();
    ASSERT_EQ(videoCap(), std::make_pair(1000000, 2.0));
    transport->clear();
    struct Step {
        int level;
        const char* title;
        int enabled;
        std::pair<int, double> cap;
    };
    for (const auto& [level, title, enabled, cap] : {Step{1, "HD", 1, {2500000, 1.5}}, Step{0, "FHD", 1, {4000000, 1.0}},
                                                     Step{2, "SD", 0, {1000000, 2.0}}}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(press(hdButton()));
        EXPECT_EQ(videoCap(), cap);
        EXPECT_EQ(defaults().integerForKey(CameraKey::kWhipQualityLevel), level);
        EXPECT_EQ(hdButton()->title(), title);
        EXPECT_EQ(drawnOn(*hdButton()), level < 2);
        EXPECT_FALSE(hdButton()->isEnabled());
        EXPECT_FALSE(press(hdButton())) << "a tap within the second does nothing";
        loop().advance(1.0);
        EXPECT_TRUE(hdButton()->isEnabled());
        EXPECT_EQ(requestsStartingWith("send_hd.php").back(),
                  "send_hd.php?code=ABCD2345&enabled=" + std::to_string(enabled) + "&level=" + std::to_string(level));
    }
    EXPECT_EQ(countRequests("send_hd.php"), 3u);
    // Reports arrive asynchronously and include other kinds, so the test waits up to 5 s and then
    // keeps only the quality reports, in order.
    loop().runUntil([&] { return phone.reports().size() >= 3; }, 5);
    std::vector<json> payloads;
    for (const auto& [kind, payload] : phone.reports()) {
        if (kind == "cam_quality_level") payloads.push_back(payload);
    }
    EXPECT_EQ(payloads, (std::vector<json>{{{"level", 1}, {"enabled", 1}},
                                           {{"level", 0}, {"enabled", 1}},
                                           {{"level", 2}, {"enabled", 0}}}));
}

// The first send_camera reply fails, so the camera stays at the back. After that the position
// changes only once the reply arrives: enabled=1 moves the camera to the front and enabled=0 moves
// it back.
TEST_F(StreamVCControlsTest, TheCameraSwitchesOnlyWhenTheServiceTookTheRequest) {
    transport->respond("send_camera.php", failure(), 1);
    openPublishingScreen();
    waitForTheQRIntro();
    press(switchButton());
    loop().runUntilIdle();
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::back);

    press(switchButton());
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::back) << "not before the reply";
    loop().runUntilIdle();
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::front);
    press(switchButton());
    loop().runUntilIdle();
    EXPECT_EQ(camera()->position, media::CaptureDevicePosition::back);
    EXPECT_EQ(
        requestsStartingWith("send_camera.php"),
        (std::vector<std::string>{"send_camera.php?code=ABCD2345&enabled=1", "send_camera.php?code=ABCD2345&enabled=1",
                                  "send_camera.php?code=ABCD2345&enabled=0"}));
}

// A torch wish that arrives before capture runs does nothing. Capture starts at 1.0 s and the wish
// applies 1.2 s later, at 2.2 s, at full level, with the configuration lock released afterwards.
// Torch 0 then switches it off at once.
TEST_F(StreamVCControlsTest, TheTorchFollowsTheRecordOnlyWhileCaptureRuns) {
    openScreen();
    postMqttInfo({{"torch", 1}});
    EXPECT_FALSE(torchOn()) << "capture is still off";

    // The start switches capture on and applies the wish 1.2 s later.
    loop().advance(1.0);
    EXPECT_FALSE(torchOn());
    loop().advance(1.2);
    EXPECT_TRUE(torchOn());
    EXPECT_EQ(backCamera()->torchLevel(), 1.0f);
    EXPECT_FALSE(backCamera()->isLockedForConfiguration());
    EXPECT_TRUE(phone.journalHas("cam_torch_on"));

    postMqttInfo({{"torch", 0}});
    EXPECT_FALSE(torchOn());
    EXPECT_TRUE(phone.journalHas("cam_torch_off"));
}

// Events are drained first, so the deferral line is checked only among the events that follow.
// While a switch is in progress the torch stays off, and the settled notification applies it.
TEST_F(StreamVCControlsTest, TheTorchWaitsForACameraSwitchToSettle) {
    openPublishingScreen();
    camera()->switching = true;
    newEvents();
    postMqttInfo({{"torch", 1}});
    EXPECT_FALSE(torchOn());
    auto events = newEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_torch_deferred"), events.end());

    camera()->switching = false;
    base::NotificationCenter::defaultCenter().post(CameraSwitch::kSettledNotification);
    EXPECT_TRUE(torchOn());
}

// On the front camera, a wanted torch journals "cam_torch_no_hw", while torch 0 journals nothing.
// On the back camera with a failing configuration lock, the torch stays off, the failure is
// journaled, and an "Error = " line is logged.
TEST_F(StreamVCControlsTest, TheTorchWithoutHardwareOrLockOnlyJournals) {
    openPublishingScreen();
    postMqttInfo({{"camera", 1}});
    ASSERT_EQ(camera()->position, media::CaptureDevicePosition::front);
    newEvents();
    postMqttInfo({{"camera", 1}, {"torch", 1}});
    auto events = newEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "cam_torch_no_hw"), events.end());
    postMqttInfo({{"camera", 1}, {"torch", 0}});
    events = newEvents();
    EXPECT_EQ(std::find(events.begin(), events.end(), "cam_torch_no_hw"), events.end()) << "not wanted, not said";

    postMqttInfo({{"camera", 0}});
    backCamera()->setLockFailsForTesting(true);
    postMqttInfo({{"torch", 1}});
    EXPECT_FALSE(torchOn());
    EXPECT_TRUE(phone.journalHas("cam_torch_lock_fail"));
    auto lines = base::Log::captured();
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Error = "); }));
}

// A hot phone refuses the torch's full level: the report carries the device's own code, and the
// torch still goes on at the level the device allows.
TEST_F(StreamVCControlsTest, ARefusedTorchReportsTheDevicesCode) {
    // The report is sent asynchronously, so the test waits up to 5 s for it and then expects
    // exactly one "torch_failed" payload.
    openPublishingScreen();
    backCamera()->setMaxTorchLevelForTesting(0.5f);
    postMqttInfo({{"torch", 1}});
    EXPECT_TRUE(torchOn());
    EXPECT_TRUE(phone.journalHas("cam_torch_on"));
    loop().runUntil([&] {
        for (const auto& [kind, payload] : phone.reports()) {
            if (kind == "torch_failed") return true;
        }
        return false;
    }, 5);
    std::vector<json> payloads;
    for (const auto& [kind, payload] : phone.reports()) {
        if (kind == "torch_failed") payloads.push_back(payload);
    }
    EXPECT_EQ(payloads, (std::vector<json>{{{"code", 3},
                                            {"thermal", 0}}}));
}

// Each orientation turns all four buttons: landscape left to π/2, landscape right to −π/2, upside
// down to π, and portrait or face-up to 0. Each change is animated over 0.2 s and touches the HD
// button.
TEST_F(StreamVCControlsTest, TheButtonsTurnWithTheDevice) {
    openScreen();
    struct Case {
        ui::DeviceOrientation orientation;
        double angle;
    };
    const std::vector<Case> cases = {{ui::DeviceOrientation::landscapeLeft, std::numbers::pi / 2},
                                     {ui::DeviceOrientation::landscapeRight, -std::numbers::pi / 2},
                                     {ui::DeviceOrientation::portraitUpsideDown, std::numbers::pi},
                                     {ui::DeviceOrientation::faceUp, 0},
                                     {ui::DeviceOrientation::landscapeLeft, std::numbers::pi / 2},
                                     {ui::DeviceOrientation::portrait, 0}};
    for (const auto& [orientation, angle] : cases) {
        SCOPED_TRACE(static_cast<int>(orientation));
        ui::Device::current().setOrientation(orientation);
        for (const auto& button :
             {switchButton(), hdButton(), screen->lockButton(), microphoneButton()}) {
            // The angle is compared within 1e-9, while identity is checked exactly, so a zero
            // angle leaves no residual transform.
            EXPECT_NEAR(button->transform().angle(), angle, 1e-9);
            EXPECT_EQ(angle == 0, button->transform().isIdentity());
        }
        ASSERT_TRUE(ui::AnimationLog::last());
        EXPECT_EQ(ui::AnimationLog::last()->duration, 0.2);
        EXPECT_TRUE(ui::AnimationLog::last()->touched(*hdButton()));
    }
}

// The hint's label sits in a bubble placed directly in the screen's view, 4 points below the
// header and centred horizontally, at least 16 points from the left edge. At 4 s its alpha is 0,
// but it stays attached while fading, and it is removed 0.3 s later.
TEST_F(StreamVCControlsTest, TheWelcomeHintSitsBelowTheTopBarAndFadesAfterFourSeconds) {
    openScreen();
    // The bubble on the screen whose label carries the welcome text.
    const auto text = views::first<ui::Label>(*screen->view(), [](const ui::Label& label) {
        return label.text().starts_with("Place this phone where it can see");
    });
    const auto hint = text ? text->superview() : nullptr;
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->superview(), screen->view());
    auto top = shareIcon()->superview()->frame();  // the header
    EXPECT_EQ(hint->frame().origin.y, top.origin.y + top.size.height + 4);
    EXPECT_NEAR(hint->frame().origin.x + hint->frame().size.width / 2, screen->view()->bounds().size.width / 2, 1e-9);
    EXPECT_GE(hint->frame().origin.x, 16);
    EXPECT_EQ(hint->alpha(), 1);

    loop().advance(4);
    EXPECT_EQ(hint->alpha(), 0);
    EXPECT_TRUE(hint->superview()) << "still fading";
    loop().advance(0.3);
    EXPECT_FALSE(hint->superview());
}

}  // namespace
