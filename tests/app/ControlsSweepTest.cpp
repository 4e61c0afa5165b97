// Every control a person reaches on the screens of the storyboard and the camera's own screen
// answers a press at its place. Each screen is opened afresh for each control the phone reports
// there (the controls report), a finger goes down and up at the control's centre as the desktop
// window delivers it (hit-testing, then the control's touches or the gesture recognisers above it),
// and something a person or a peer can observe follows: the drawn screen changes (a running clock
// left out), a request goes out, a journal line is written, a web page, the phone's Settings or the
// desktop's default application opens, a picture goes to the photos, or another screen comes. A
// sheet, alert, popover or action sheet a press opens is swept the same way, one level deep; there
// the screen under it drawn otherwise once it has gone counts too, and its going alone counts only
// for its cancel and close. The controls for which less follows a press by design are named in
// tables with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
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
#include "core/widgets/QZQRSheet.h"
#include "platform/desktop/TouchRouter.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/system/SettingsOpener.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"
#include "tests/support/Press.h"
#include "tests/app/AppScreensFixture.h"
#include "tests/camera/screen/StreamVCFixture.h"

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
    // The part of the screen that moves by itself (a running clock), in window points: left out
    // where pictures are compared.
    std::function<ui::Rect(ui::ViewController&)> movesBySelf;
    // How long the screen takes to come to rest once shown (seconds).
    double restsAfter = 2;
    // What a person does first on the screen to reach what is swept (a folder opened).
    std::function<void()> reach;
};

// A control whose press is followed by less than an effect by design (nothing, or only the sheet
// it is on going away), and why that is right. A control on a sheet is named after the control
// that opens the sheet: "opener > control".
struct ByDesign {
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
        // The desktop's opener is a stand-in that writes down what it was handed.
        const auto opener = std::filesystem::path(dataRoot) / "opener";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << openedLog() << "'\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        config.set(base::ConfigKey::kOpenCommand, opener.string());
        auto stack = rtc::FakeStack::create();
        stack->script().hasVideo = false;
        QZRtc::installStack(stack);
    }

    void TearDown() override {
        phone.reset();
        QZMqttSync::shared()->stop();
        cameraBroker->stop();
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

    // The camera's own screen: its live session on fake parts, its broker client on scripted streams.
    std::shared_ptr<ui::ViewController> cameraScreen() {
        return std::make_shared<StreamVC>(StreamVCServices{cameraParts.factories(), cameraBroker});
    }

    // Where the camera screen's clock runs, in window points: the label that reads hours, minutes
    // and seconds.
    static ui::Rect cameraClock(ui::ViewController& camera) {
        const auto clock = views::first<ui::Label>(*camera.view(), [](const ui::Label& label) {
            const auto& text = label.text();
            return text.size() == 8 && text[2] == ':' && text[5] == ':';
        });
        return clock ? clock->convertRect(clock->bounds(), clock->window().get()) : ui::Rect{};
    }

    ScreenSessionParts cameraParts;
    FakeStreams brokerStreams;
    std::shared_ptr<QZMqttSync> cameraBroker = QZMqttSync::create(brokerStreams.factory());

    // The service lists two recordings of one camera, in a folder of their own.
    void listRecordings() {
        const nlohmann::json recordings = {{{"filename", "CAM1_1.mp4"}, {"created", "2024-05-10 12:34:56"}, {"code", "CAM1"}},
                                           {{"filename", "CAM1_2.mp4"}, {"created", "2024-05-10 12:40:00"}, {"code", "CAM1"}}};
        phone.reply("get_videos_list.php", {.body = nlohmann::json{{"data", recordings}}.dump()});
    }

    std::string openedLog() const { return dataRoot + "/opened"; }

    // What a person or a peer can observe of the phone besides the screen's pixels.
    struct Observed {
        size_t requests = 0;
        size_t journalLines = 0;
        size_t openedPages = 0;
        int openedSettings = 0;
        size_t handedToOpener = 0;
        size_t savedPictures = 0;
        const ui::ViewController* front = nullptr;

        // A request went out, a journal line was written, a page, the Settings or the desktop's
        // default application opened, a picture went to the photos, or another screen came since
        // `before`.
        bool movedOnFrom(const Observed& before) const {
            return requests > before.requests || journalLines > before.journalLines ||
                   openedPages > before.openedPages || openedSettings > before.openedSettings ||
                   handedToOpener > before.handedToOpener || savedPictures > before.savedPictures ||
                   front != before.front;
        }
    };

    Observed observe() const {
        std::ifstream opened(openedLog());
        return {http->requests().size(),
                phone.journal().size(),
                ui::Application::shared().openedURLs().size(),
                sys::SettingsOpener::shared().openCount(),
                static_cast<size_t>(std::count(std::istreambuf_iterator<char>(opened), {}, '\n')),
                sys::PhotoLibrary::shared().savedItems().size(),
                shown().get()};
    }

    // The window as drawn, the part of the screen that moves by itself blanked.
    std::vector<uint8_t> pixels() const {
        const auto picture = phone.pixels();
        auto bytes = picture->pixels();
        const double scale = picture->scale();
        const int width = picture->pixelWidth();
        const int left = std::clamp(static_cast<int>(movingPart.origin.x * scale), 0, width);
        const int right = std::clamp(static_cast<int>(std::ceil(movingPart.maxX() * scale)), left, width);
        const int top = std::clamp(static_cast<int>(movingPart.origin.y * scale), 0, picture->pixelHeight());
        const int bottom = std::clamp(static_cast<int>(std::ceil(movingPart.maxY() * scale)), top, picture->pixelHeight());
        for (int row = top; row < bottom; ++row) {
            std::fill(bytes.begin() + (row * width + left) * 4, bytes.begin() + (row * width + right) * 4, 0);
        }
        return bytes;
    }
    // Where the shown screen moves by itself, in window points.
    ui::Rect movingPart;

    // What follows a press: something a person or a peer can observe, only the sheet it was made
    // on going away, or nothing.
    enum class Follows { effect, closing, nothing };

    // The screen a sheet covers, as it was drawn before the sheet came.
    struct Covered {
        const ui::ViewController* screen;
        std::vector<uint8_t> drawn;
    };

    // Presses the control at its centre and tells what follows. Where the window `drawsStill` by
    // itself, pixels tell: the screen in front drawn anew while it stays in front, or the screen a
    // sheet covered drawn otherwise than before the sheet came; its coming back as it was is no effect.
    Follows followsPressing(const nlohmann::json& control, bool drawsStill, const Covered* covered = nullptr) {
        const auto before = observe();
        const auto drawn = pixels();
        const auto drawnAnew = [&] {
            if (!drawsStill) return false;
            if (shown().get() == before.front) return pixels() != drawn;
            return covered && shown().get() == covered->screen && pixels() != covered->drawn;
        };

        pressAtCentreOf(control);

        // A moment after, and once what it started has settled (a message shows for a while).
        loop().runUntilIdle();
        loop().advance(kMoment);
        const bool soon = drawnAnew();
        settle(2);
        if (soon || drawnAnew()) return Follows::effect;
        // What went to another thread (a permission's status, a saved picture) comes back on the main loop.
        const auto movedOn = [&] {
            auto now = observe();
            if (covered && now.front == covered->screen) now.front = before.front;
            return now.movedOnFrom(before);
        };
        if (loop().runUntil(movedOn, kAnswerWait)) return Follows::effect;
        return covered && shown().get() == covered->screen ? Follows::closing : Follows::nothing;
    }

    // Whether the window's pictures stay as they are while nobody touches it (a spinner, a clock
    // that is not taken out cannot tell a press by its pixels).
    bool drawsStill() {
        const auto still = pixels();
        loop().runUntilIdle();
        loop().advance(kMoment);
        const bool soon = pixels() == still;
        settle(2);
        return soon && pixels() == still;
    }

    // The sheet, alert, popover or action sheet in front, presented over `under`, which it leaves
    // shown; null when there is none.
    std::shared_ptr<ui::ViewController> sheetOver(const std::shared_ptr<ui::ViewController>& under) const {
        const auto front = shown();
        if (front == under || !front->presentingViewController() || !under->view()->window()) return nullptr;
        return front;
    }

    // The controls of `after` that `before` did not have: what a sheet brought.
    static nlohmann::json brought(const nlohmann::json& before, const nlohmann::json& after) {
        auto added = nlohmann::json::array();
        for (const auto& control : after) {
            if (std::find(before.begin(), before.end(), control) == before.end()) added.push_back(control);
        }
        return added;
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
        settle(screen.restsAfter);
        if (screen.reach) {
            screen.reach();
            settle(screen.restsAfter);
        }
        movingPart = screen.movesBySelf ? screen.movesBySelf(*shown()) : ui::Rect{};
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
        {.name = "recordings of a camera",
         .identifier = "MyVideos",
         .inputs = [this](ui::ViewController&) { listRecordings(); },
         .reach = [this] { press(views::first<ui::TableViewCell>(*window)); }},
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
        // Its QR card flies into the header and its welcome hint fades in the first 5 s; the spinner
        // over the picture turns for 8 s when no picture comes.
        {.name = "camera",
         .identifier = "StreamVC",
         .make = [this] { return cameraScreen(); },
         .movesBySelf = cameraClock,
         .restsAfter = 9},
    };
    const std::vector<ByDesign> quiet = {
        {"camera list", "ui::View at 0,0", "a tap on the list's background only ends a camera's renaming, and none runs"},
        {"code entry", "ui::View at 0,0",
         "a tap beside the code field only puts the phone's keyboard away: the desktop types with its own"},
        {"code entry", "JXPinCodeTextField at 20,210", "the code field has the keyboard from the moment the screen opens"},
        {"brightness", "ui::Slider at 20,140", "a tap leaves a slider where it is: it moves under a sliding finger"},
        {"live view", "PlayerPictureView tag 234", "the live picture takes a pinch and a drag (zoom and pan), no tap"},
        {"recordings of a camera", "ui::TableView at 0,130", "the list's centre lies below its two recordings, on no row"},
        {"camera", "ui::Button \"PHON2345\" > ui::View at 0,0",
         "a tap beside the QR card closes it, but the backdrop's centre lies under the card, which keeps taps to itself"},
        {"camera", "ui::Button \"PHON2345\" > ui::View at 25,154", "a tap on the QR card leaves it as it is"},
    };
    // Cancel and close: their sheet goes, and nothing else is meant to follow.
    const std::vector<ByDesign> closing = {
        {"camera list", "ui::Button \"English ▾\" > ui::Button \"close_icon\"", "the language list's close"},
        {"camera list", "ui::Button \"English ▾\" > QZChooseLanguageCell at 220,130",
         "English is the language in use: choosing it again only closes the list"},
        {"camera list", "ui::Button \"event_log_icon\" > ui::Button \"back\"", "the event history's way back"},
        {"camera list", "ui::Button \"share_icon\" > ui::Button \"Cancel\"", "the share sheet's cancel"},
        {"code entry", "QZButton \"START MONITORING\" > ui::Button \"OK\"",
         "the alert only says the code is wrong: OK puts it away"},
        {"code entry", "ui::Button \"Scan QR code\" > ui::Button \"Close\"", "the scanner's close"},
        {"menu", "MenuCell at 0,510 > ui::Button \"Skip\"", "the tutorial's pages are only read: Skip closes them"},
        {"recordings of a camera", "EventLogCell at 0,130 > ui::View at 0,0", "a tap beside the action sheet is its cancel"},
        {"recordings of a camera", "EventLogCell at 0,130 > ui::Button \"Cancel\"", "the action sheet's cancel"},
        {"camera", "ui::Button \"PHON2345\" > ui::Button \"Close\"", "the QR card's close"},
    };
    const auto listed = [](const std::vector<ByDesign>& table, const std::string& screen, const std::string& control) {
        return std::any_of(table.begin(), table.end(),
                           [&](const ByDesign& entry) { return screen == entry.screen && control == entry.control; });
    };
    const auto told = [](Follows follows) {
        switch (follows) {
        case Follows::effect: return "something a person or a peer sees";
        case Follows::closing: return "only its sheet going away";
        case Follows::nothing: return "nothing a person or a peer sees";
        }
        return "";
    };
    // Quiet controls answer with nothing, closing ones with their sheet's going, every other one with
    // something a person or a peer sees.
    const auto expectAsNamed = [&](const std::string& screen, const std::string& control, Follows follows, bool still) {
        const Follows expected = listed(quiet, screen, control)     ? Follows::nothing
                                 : listed(closing, screen, control) ? Follows::closing
                                                                   : Follows::effect;
        EXPECT_STREQ(told(follows), told(expected))
            << "what follows a press, and what the tables expect" << (still ? "" : " (the screen moves by itself: its pixels cannot tell)");
    };

    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.name);
        open(screen);
        const auto controls = reachableControls(*window);
        EXPECT_FALSE(controls.empty()) << "a screen a person cannot touch";
        const bool still = drawsStill();
        std::set<std::pair<std::string, std::string>> sweptSheets;

        for (size_t index = 0; index < controls.size(); ++index) {
            const std::string control = named(controls[index]);
            SCOPED_TRACE(control);
            open(screen);
            const auto again = reachableControls(*window);
            ASSERT_EQ(again.size(), controls.size());
            ASSERT_EQ(named(again[index]), control) << "the screen opened afresh reports another control there";
            const auto under = shown();

            expectAsNamed(screen.name, control, followsPressing(again[index], still), still);

            // What a sheet the press opened brings, each pressed on a sheet opened afresh; a sheet that
            // another control of the screen opens as well is swept once.
            const auto sheet = sheetOver(under);
            if (!sheet) continue;
            const auto onSheet = brought(again, reachableControls(*window));
            EXPECT_FALSE(onSheet.empty()) << "a sheet a person cannot touch";
            const ui::ViewController& kind = *sheet;
            if (!sweptSheets.insert({typeid(kind).name(), onSheet.dump()}).second) continue;
            for (size_t inSheet = 0; inSheet < onSheet.size(); ++inSheet) {
                const std::string sheetControl = control + " > " + named(onSheet[inSheet]);
                SCOPED_TRACE(sheetControl);
                open(screen);
                const auto covered = shown();
                const Covered before{covered.get(), pixels()};
                pressAtCentreOf(reachableControls(*window)[index]);
                settle(2);
                ASSERT_NE(sheetOver(covered), nullptr) << "the press opens the sheet again";
                const auto sheetControls = brought(again, reachableControls(*window));
                ASSERT_EQ(sheetControls.size(), onSheet.size());
                ASSERT_EQ(named(sheetControls[inSheet]), named(onSheet[inSheet]));
                const bool sheetStill = still && drawsStill();
                expectAsNamed(screen.name, sheetControl, followsPressing(sheetControls[inSheet], sheetStill, &before), sheetStill);
            }
        }
    }
}

// The camera's code in its header passes the code on: a tap shows the code's QR card, which stays
// until it is closed.
TEST_F(ControlsSweepTest, ATapOnTheCamerasCodeShowsItsQRCard) {
    open({.name = "camera", .identifier = "StreamVC", .make = [this] { return cameraScreen(); }, .restsAfter = 9});
    const auto code = views::first<ui::Button>(*window, [](const ui::Button& button) { return button.currentTitle() == "PHON2345"; });

    ASSERT_TRUE(press(code));
    // Longer than the intro card takes to fly away.
    settle(5);

    const auto card = std::dynamic_pointer_cast<QZQRSheet>(shown());
    ASSERT_NE(card, nullptr) << "no QR card shows";
    EXPECT_FALSE(views::labelsShowing(*card->view(), "PHON2345").empty());
}

}  // namespace
