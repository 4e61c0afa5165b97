// Every control a person reaches on the screens of the storyboard answers a press at its place.
// Each screen is opened afresh for each control the phone reports there (the controls report), a
// finger goes down and up at the control's centre as the desktop window delivers it (hit-testing,
// then the control's touches or the gesture recognisers above it), and something a person or a
// peer can observe follows: the drawn screen changes, a request goes out, a journal line is
// written, a web page or the phone's Settings opens, or another screen comes. The controls for which nothing
// follows a press by design are named in a table with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ControlsReport.h"
#include "account/Login.h"
#include "account/Registration.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MotionSettings.h"
#include "monitor/SendSound.h"
#include "monitor/WatchVC.h"
#include "core/link/QZMqttSync.h"
#include "core/link/QZRtc.h"
#include "platform/base/Config.h"
#include "platform/rtc/FakeStack.h"
#include "tests/monitor/ScriptedRtmpPlayer.h"
#include "tests/support/LoopbackPorts.h"
#include "core/QZLocalizationSystem.h"
#include "platform/desktop/TouchRouter.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "tests/app/AppScreensFixture.h"

namespace {

constexpr const char* kCode = "ABCD2345";

// A screen as the storyboard makes it (or `make`, where it takes services the storyboard's does
// not), with the inputs the screen that opens it hands over.
struct Screen {
    const char* name;
    const char* identifier;
    std::function<void(ui::ViewController&)> inputs;
    bool modal = false;
    // The navigation stack, presented over the home screen, that the screen is pushed on.
    const char* overStack = nullptr;
    std::function<std::shared_ptr<ui::ViewController>()> make;
};

// A control that answers a press with nothing a person or a peer sees, and why that is right.
struct Quiet {
    const char* screen;
    const char* control;
    const char* why;
};

class ControlsSweepTest : public AppScreensTest {
protected:
    // The monitor's live screen plays from a scripted player; its broker client points at a closed
    // loopback port and WebRTC is a fake without video, so the picture comes over RTMP.
    void SetUp() override {
        AppScreensTest::SetUp();
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kMqttHost, "127.0.0.1");
        config.set(base::ConfigKey::kMqttPort, loopback::freePort());
        config.set(base::ConfigKey::kResourceRoot, ZORVIK_RESOURCES_DIR);
        auto stack = rtc::FakeStack::create();
        stack->script().hasVideo = false;
        QZRtc::installStack(stack);
    }

    void TearDown() override {
        phone.reset();
        QZMqttSync::shared()->stop();
        QZRtc::installStack(nullptr);
        AppScreensTest::TearDown();
    }

    // The live screen for the camera, its picture playing.
    std::shared_ptr<ui::ViewController> liveScreen() {
        player = std::make_shared<ScriptedRtmpPlayer>();
        auto live = std::make_shared<WatchVC>(WatchVCServices{.player = player, .talkSession = {}});
        live->setCodeValue(kCode);
        live->setStoryboard(ui::Storyboard::main(), "WatchVC");
        return live;
    }

    void playLive() {
        player->emit(media::kRtmpPlayerPlaying);
        player->emit(media::kRtmpPlayerVideoSize, "640x480");
    }

    std::shared_ptr<ScriptedRtmpPlayer> player;

    // What a person or a peer can observe of the phone besides the screen's pixels.
    struct Observed {
        size_t requests = 0;
        size_t journalLines = 0;
        size_t openedPages = 0;
        int openedSettings = 0;
        const ui::ViewController* front = nullptr;

        // A request went out, a journal line was written, a page or the Settings opened, or
        // another screen came since `before`.
        bool movedOnFrom(const Observed& before) const {
            return requests > before.requests || journalLines > before.journalLines ||
                   openedPages > before.openedPages || openedSettings > before.openedSettings || front != before.front;
        }
    };

    Observed observe() const {
        return {http->requests().size(), phone.journal().size(), ui::Application::shared().openedURLs().size(),
                sys::SettingsOpener::shared().openCount(), shown().get()};
    }

    std::vector<uint8_t> pixels() const { return phone.pixels()->pixels(); }

    // The screen's pictures a moment after a press and once what it started has settled (a
    // message shows for a while).
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> picturesAfter() {
        loop().runUntilIdle();
        loop().advance(kMoment);
        auto soon = pixels();
        settle(2);
        return {std::move(soon), pixels()};
    }

    static constexpr double kMoment = 0.3;
    // How long an answer from another thread (a permission's status) may take to come back, in real seconds.
    static constexpr double kAnswerWait = 3;

    // The home screen as a later start shows it, and the screen on top of it.
    void open(const Screen& screen) {
        QZLocalizationSystem::sharedInstance().setLanguage("en");
        pastFirstStart();
        launchHome();
        settle();
        if (screen.identifier) {
            auto shownScreen = screen.make ? screen.make() : ui::Storyboard::main()->instantiateViewController(screen.identifier);
            ASSERT_NE(shownScreen, nullptr) << screen.identifier;
            if (screen.inputs) screen.inputs(*shownScreen);
            auto stack = navigation;
            if (screen.overStack) {
                stack = std::dynamic_pointer_cast<ui::NavigationController>(
                    ui::Storyboard::main()->instantiateViewController(screen.overStack));
                ASSERT_NE(stack, nullptr) << screen.overStack;
                home->present(stack, false);
            }
            if (screen.modal) {
                home->present(shownScreen, false);
            } else {
                stack->pushViewController(shownScreen, false);
            }
            if (std::dynamic_pointer_cast<WatchVC>(shownScreen)) playLive();
        }
        settle(2);
    }

    // How the controls report names a control: its kind and what it shows.
    static std::string named(const nlohmann::json& control) {
        std::string name = control.value("type", "");
        for (const char* field : {"title", "image", "text"}) {
            if (control.contains(field) && !control[field].get<std::string>().empty()) {
                return name + " \"" + control[field].get<std::string>() + "\"";
            }
        }
        if (control.contains("tag")) return name + " tag " + std::to_string(control["tag"].get<int>());
        const auto& frame = control.at("frame");
        return name + " at " + std::to_string(frame[0].get<int>()) + "," + std::to_string(frame[1].get<int>());
    }

    // A finger down and up at the centre of the reported frame, as the desktop window hands it on.
    void pressAtCentreOf(const nlohmann::json& control) {
        const auto& frame = control.at("frame");
        const ui::Point centre{frame[0].get<double>() + frame[2].get<double>() / 2,
                               frame[1].get<double>() + frame[3].get<double>() / 2};
        desktop::TouchRouter fingers(window);
        fingers.fingerDown(0, centre);
        fingers.fingerUp(0, centre);
    }
};

TEST_F(ControlsSweepTest, EveryControlOfEveryScreenAnswersAPress) {
    const auto monitorCode = [](auto& screen) { screen.setTranslationCode(kCode); };
    const Screen screens[] = {
        {"home", nullptr, {}},
        {"camera list", "MainVC", {}},
        {"code entry", "QZEnterTranslanionIdViewController", {}},
        {"tutorial video", "VideoInstructionViewController", {}, true},
        {"onboarding", "Onboarding", {}, true},
        {"event history", "EventLog", {}, true},
        {"recordings", "MyVideos", {}},
        {"menu", "MenuNavigation", {}, true},
        // From the menu, on a later start: pushed on the menu's stack, the sign-up presented over it.
        {"sign-in", "Login", [](ui::ViewController& screen) { dynamic_cast<Login&>(screen).setIsFirstStart(false); },
         false, "MenuNavigation"},
        {"sign-up", "Registration",
         [](ui::ViewController& screen) { dynamic_cast<Registration&>(screen).setIsFirstStart(false); }, true},
        {"password change", "ChangePassword", {}},
        {"languages", "LanguagesVC", {}},
        {"allow in settings", "AllowSettingsController", {}, true},
        {"motion detection", "MotionSettings",
         [&](ui::ViewController& screen) {
             auto& settings = dynamic_cast<MotionSettings&>(screen);
             monitorCode(settings);
             settings.setWhat("motion");
         }},
        {"motion recording", "MotionSettings",
         [&](ui::ViewController& screen) {
             auto& settings = dynamic_cast<MotionSettings&>(screen);
             monitorCode(settings);
             settings.setWhat("motion");
             settings.setVideoMotion(true);
             settings.setAutoVideoOnServer(true);
         }},
        {"sound detection", "MotionSettings",
         [&](ui::ViewController& screen) {
             auto& settings = dynamic_cast<MotionSettings&>(screen);
             monitorCode(settings);
             settings.setWhat("audio");
             settings.setAudioMotion(true);
             settings.setAutoAudioOnServer(true);
         }},
        {"brightness", "BrightnessSettings",
         [&](ui::ViewController& screen) { monitorCode(dynamic_cast<BrightnessSettings&>(screen)); }},
        {"melodies", "SendSound", [&](ui::ViewController& screen) { monitorCode(dynamic_cast<SendSound&>(screen)); }},
        {"voice message", "PXAudioRecorderViewController", {}, true},
        {"live view", "WatchVC", {}, false, nullptr, [this] { return liveScreen(); }},
    };
    const Quiet quiet[] = {
        {"camera list", "ui::View at 0,0", "a tap on the list's background only ends a camera's renaming, and none runs"},
        {"code entry", "ui::View at 0,0",
         "a tap beside the code field only puts the phone's keyboard away: the desktop types with its own"},
        {"code entry", "JXPinCodeTextField at 20,210", "the code field has the keyboard from the moment the screen opens"},
        {"brightness", "ui::Slider at 20,140", "a tap leaves a slider where it is: it moves under a sliding finger"},
        {"live view", "PlayerPictureView tag 234", "the live picture takes a pinch and a drag (zoom and pan), no tap"},
    };
    const auto isQuiet = [&](const std::string& screen, const std::string& control) {
        return std::any_of(std::begin(quiet), std::end(quiet),
                           [&](const Quiet& q) { return screen == q.screen && control == q.control; });
    };

    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        open(screen);
        const auto controls = reachableControls(*window);
        EXPECT_FALSE(controls.empty()) << "a screen a person cannot touch";
        // A screen that moves by itself (a spinner, a clock) cannot tell a press by its pixels.
        const auto still = pixels();
        const auto [leftSoon, leftLater] = picturesAfter();
        const bool drawsStill = leftSoon == still && leftLater == still;

        for (size_t index = 0; index < controls.size(); ++index) {
            const std::string control = named(controls[index]);
            SCOPED_TRACE(control);
            open(screen);
            const auto again = reachableControls(*window);
            ASSERT_EQ(again.size(), controls.size());
            ASSERT_EQ(named(again[index]), control) << "the screen opened afresh reports another control there";
            const auto before = observe();
            const auto drawn = pixels();

            pressAtCentreOf(again[index]);

            const auto [soon, later] = picturesAfter();
            // What went to another thread (a permission's status) comes back on the main loop.
            const bool followed = (drawsStill && (soon != drawn || later != drawn)) ||
                                  loop().runUntil([&] { return observe().movedOnFrom(before); }, kAnswerWait);
            EXPECT_NE(followed, isQuiet(screen.name, control))
                << (followed ? "named as quiet, yet a press shows" : "a press on it changes nothing a person or a peer sees")
                << (drawsStill ? "" : " (the screen moves by itself: its pixels cannot tell)");
        }
    }
}

}  // namespace
