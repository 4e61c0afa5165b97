#pragma once
// A monitor screen for unit tests on a phone harness (a fresh phone, the scripted service, a key
// window whose root is a navigation stack, the manual clock) with a scripted RTMP player handed to
// the screen as it is made. The shared MQTT client points at a closed loopback port: it runs (and can be asked
// whether it runs) but never connects. openScreen() pushes a WatchVC for a code as the camera
// list's segue does; offerWebRtcVideo() and steerTransport() bring WebRTC into play.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/link/LinkNotifications.h"
#include "core/widgets/AllowSettings.h"
#include "core/link/QZMqttSync.h"
#include "core/link/QZRtc.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"
#include "platform/rtc/FakeStack.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"
#include "tests/monitor/ScriptedRtmpPlayer.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PhoneHarness.h"
#include "tests/support/Press.h"

class WatchVCTest : public ManualClockTest {
public:
    static constexpr const char* kCode = "ABCD2345";
    static constexpr const char* kApiBase = "http://zorvik.localhost:9/api";
    static constexpr const char* kRtmpBase = "rtmp://stream.zorvik.localhost/live";
    static constexpr const char* kWebrtcBase = "http://stream.zorvik.localhost:8889/live";

    void SetUp() override {
        ManualClockTest::SetUp();
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kMqttHost, "127.0.0.1");
        config.set(base::ConfigKey::kMqttPort, loopback::freePort());
        config.set(base::ConfigKey::kResourceRoot, ZORVIK_RESOURCES_DIR);
        // WebRTC: a fake stack without video, so the picture plays over RTMP until a test offers video.
        stack = rtc::FakeStack::create();
        stack->script().hasVideo = false;
        QZRtc::installStack(stack);
        phone.openWindow();
    }

    void TearDown() override {
        const std::weak_ptr<WatchVC> lastScreen = screen;
        screen.reset();
        player.reset();
        phone.reset();
        QZMqttSync::shared()->stop();
        // The fake stack has no reset of the process's own.
        QZRtc::installStack(nullptr);
        ManualClockTest::TearDown();
        // A screen that outlives its window goes on answering the process-wide notices.
        EXPECT_TRUE(lastScreen.expired()) << "the monitor screen was not released";
    }

    // A new screen for the code with a new scripted player, set up by `prepare` as a segue would,
    // pushed without animation.
    std::shared_ptr<WatchVC> openScreen(const std::string& code = kCode,
                                        const std::function<void(WatchVC&)>& prepare = {}) {
        player = std::make_shared<ScriptedRtmpPlayer>();
        screen = std::make_shared<WatchVC>(WatchVCServices{.player = player, .talkSession = talkSessions});
        screen->setCodeValue(code);
        if (prepare) prepare(*screen);
        phone.show(screen);
        return screen;
    }

    // A button of the panel's lower rows, pressed as a person does: the panel opens first while the
    // button lies past the screen's edge.
    bool pressInPanel(const std::shared_ptr<ui::Button>& button) {
        if (button && !ui::whyUnreachable(*window, *button).empty()) openPanel();
        return press(button);
    }

    // A launch on which the push-permission gate stays quiet: it answers "go ahead" at once, so a
    // command button acts at once.
    static void quietPushGate() {
        base::UserDefaults::standard().setInteger(1, AllowSettings::kLaunchSeqKey);
        base::UserDefaults::standard().setBool(true, "qzMonPushPrimerShownOnce");
    }

    // The bottom panel's lower rows lie past the screen's edge until the person opens the panel.
    void openPanel() {
        press(screen->moveBottomViewButton());
        loop().runUntilIdle();
    }

    // WebRTC video becomes available: the fake stack has video and answers, and the camera's WHEP
    // endpoint accepts the offer. Screens opened while the stored transport is "webrtc" play over it.
    void offerWebRtcVideo() {
        stack = rtc::FakeStack::create();
        QZRtc::installStack(stack);
        answerWhep();
    }
    // The camera's WHEP endpoint accepts the offer with an H.264 answer and a session resource
    // (after `delay` seconds).
    void answerWhep(double delay = 0) {
        phone.reply(std::string("/") + kCode + "/whep",
                      {.statusCode = 201,
                       .body = rtc::FakeStack::answerFor(rtc::FakeStack::defaultOfferSdp(true)),
                       .headers = {{"Location", std::string("/live/") + kCode + "/whep/s1"}},
                       .delay = delay});
    }
    // The camera's record asks the open screen for this transport ("webrtc" or "rtmp"); the screen
    // switches on the main queue.
    void steerTransport(const std::string& transport) {
        pushRecord({{"webrtc_base", kWebrtcBase}, {"video_transport", transport}});
    }

    // The picture comes over WHEP: WebRTC video is offered and the camera's record asks for it.
    void playOverWhep() {
        offerWebRtcVideo();
        steerTransport("webrtc");
    }

    // The person steps the quality level with the HD button, which steps it while the picture
    // comes over WHEP.
    void stepQualityOverWhep() {
        if (!screen->qzUseWebRtc()) playOverWhep();
        const auto button = hdButton();
        pressInPanel(button);
        // The push-permission gate answers from its own thread; the step holds the button.
        EXPECT_TRUE(loop().runUntil([&] { return !button->isEnabled(); }, 5));
    }

    // The header, where the title sits, and the bottom panel, where the handle that raises it sits.
    std::shared_ptr<ui::View> headerView() const { return screen->streamCode()->superview(); }
    std::shared_ptr<ui::View> panelView() const { return screen->moveBottomViewButton()->superview(); }

    // The screen's button that shows the icon.
    std::shared_ptr<ui::Button> iconButton(const std::string& icon) const { return views::iconButton(*screen->view(), {icon}); }
    // The microphone button beside talk-back that opens the voice-message recorder.
    std::shared_ptr<ui::Button> voiceMessageButton() const { return iconButton("mic_icon"); }
    // The waiting text where the picture will be: "Please wait", or "Switching connection…" while
    // the picture moves to HLS.
    bool showsWaitingText() const { return phone.showsText("Please wait") || phone.showsText("Switching connection…"); }
    // The two plates over the picture, by what they say.
    bool showsOfflinePlate() const { return phone.showsText("Camera is offline"); }
    bool showsBackgroundPlate() const {
        return phone.showsText("The app is minimized on the camera phone — sound only");
    }
    // The first line of the shown text that says when the camera was last seen ("Last seen 10
    // minutes ago"), empty when none shows.
    std::string lastSeenShown() const {
        const auto found = views::first<ui::Label>(*screen->view(), [](const ui::Label& label) {
            return label.text().starts_with("Last seen ") && views::isShown(label);
        });
        return found ? found->text().substr(0, found->text().find('\n')) : std::string();
    }
    // The spinner that turns while the picture is awaited.
    std::shared_ptr<ui::ActivityIndicator> spinner() const { return views::first<ui::ActivityIndicator>(*screen->view()); }
    // The sound button, its icon crossed out while muted.
    std::shared_ptr<ui::Button> soundButton() const {
        return views::iconButton(*screen->view(), {"speaker_icon", "speaker_off_icon"});
    }
    // The sound button shows the crossed-out speaker: the camera's sound is muted here.
    bool soundMuted() const {
        const auto button = soundButton();
        return button && button->image() && button->image()->name() == "speaker_off_icon";
    }
    // The Reconnect button of the bottom panel (the other one sits where the picture is).
    std::shared_ptr<ui::Button> panelReconnectButton() const {
        return views::first<ui::Button>(*panelView(), [](const ui::Button& button) { return button.title() == "Reconnect"; });
    }
    // The HD button: no icon, its title the quality it shows.
    std::shared_ptr<ui::Button> hdButton() const {
        return views::first<ui::Button>(*screen->view(), [](const ui::Button& button) {
            return !button.image() && (button.title() == "FHD" || button.title() == "HD" || button.title() == "SD");
        });
    }
    // The status line under the title as drawn after its text: the battery's outline (1), its end
    // cap (2), the charging mark (3) and the fill (4).
    std::shared_ptr<ui::View> statusLinePart(std::ptrdiff_t afterText) const {
        const auto& parts = headerView()->subviews();
        const auto text = std::find(parts.begin(), parts.end(), screen->batteryValue());
        return afterText < parts.end() - text ? *(text + afterText) : nullptr;
    }
    std::shared_ptr<ui::View> batteryOutline() const { return statusLinePart(1); }
    std::shared_ptr<ui::View> batteryEndCap() const { return statusLinePart(2); }
    std::shared_ptr<ui::View> chargingMark() const {
        return views::first<ui::ImageView>(*headerView(), [](const ui::ImageView& mark) {
            return mark.image() && mark.image()->name() == "battery_icon";
        });
    }
    std::shared_ptr<ui::View> batteryFill() const { return statusLinePart(4); }
    // The red dot of a recording in the header, and the text drawn just after it: "REC" while the
    // camera records, the running time while this phone records the screen.
    std::shared_ptr<ui::View> recordingDot() const {
        return views::first<ui::View>(*headerView(), [](const ui::View& dot) {
            return dot.backgroundColor() == ui::Color::red() && dot.frame().width() == 10 && dot.frame().height() == 10;
        });
    }
    std::shared_ptr<ui::Label> recordingLabel() const {
        const auto& parts = headerView()->subviews();
        const auto dot = std::find(parts.begin(), parts.end(), recordingDot());
        return dot == parts.begin() || dot == parts.end() ? nullptr : std::dynamic_pointer_cast<ui::Label>(*(dot - 1));
    }
    // The queries of the camera's record sent so far.
    size_t infoQueries() const { return http->requestsTo("get_info.php").size(); }
    // A toggle's on look: a light button with dark ink.
    static bool isOn(const std::shared_ptr<ui::Button>& button) { return button->backgroundColor() == ui::Color::white(1, 0.9); }
    // Whether `watched` still answers the camera's record that MQTT delivers: a torn-down screen
    // observes nothing. The record flips the lock button's look.
    bool answersCameraRecords(WatchVC& watched) {
        const bool locked = isOn(watched.lockButton());
        pushRecord({{"online", "1"}, {"locked", locked ? "0" : "1"}});
        return isOn(watched.lockButton()) != locked;
    }

    // The name of a voice message uploaded now: the milliseconds since 1 January 2001 UTC and ".m4a".
    static std::string voiceMessageNameNow() {
        constexpr double kSince2001 = 978307200;
        return std::to_string(std::llround((base::Clock::wallTime() - kSince2001) * 1000)) + ".m4a";
    }

    // The camera's record arrives over MQTT.
    void pushRecord(const nlohmann::json& record) { phone.brokerRecord(record); }
    // The camera's MQTT state, as the MQTT client posts it.
    void pushState(const nlohmann::json& state) {
        base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttState, nullptr, {{"state", state}});
        loop().runUntilIdle();
    }
    // The same, the main loop not yet run: what the screen does at once and not on a later turn.
    static void recordArrives(const nlohmann::json& record) {
        base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttInfo, nullptr,
                                                       {{"data", nlohmann::json::array({record})}});
    }

    // The player's events arrive on its own thread; the screen's reaction runs on the main queue.
    void emit(int event, const std::string& message = {}) {
        player->emit(event, message);
        loop().runUntilIdle();
    }
    void playLive() {
        emit(media::kRtmpPlayerPlaying);
        emit(media::kRtmpPlayerVideoSize, "640x480");
    }

    PhoneHarness phone{"monitor-phone"};
    std::shared_ptr<net::FakeTransport>& http = phone.transport;
    std::shared_ptr<ui::Window>& window = phone.window;
    std::shared_ptr<ui::NavigationController>& navigation = phone.navigation;
    std::shared_ptr<ScriptedRtmpPlayer> player;
    // Makes the talk publishers of the screens that openScreen() opens; empty: the installed engine's.
    WatchTalk::SessionMaker talkSessions;
    std::shared_ptr<WatchVC> screen;
    std::shared_ptr<rtc::FakeStack> stack;
};
