#pragma once
// The camera screen on the manual clock with fakes at the platform boundary: its live session
// is made of a fake camera, fake encoders and fake sockets (one per publishing start); service
// requests go to the phone harness's scripted service; the MQTT client talks to scripted byte
// streams, never a broker. openScreen() pushes the screen on a
// navigation stack in a key window, as the home screen's segue does.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "camera/StreamVC.h"
#include "camera/publish/YMAudioCapture.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "core/DefaultsKeys.h"
#include "core/widgets/QZQRSheet.h"
#include "core/widgets/ZTSlideView.h"
#include "core/QZUserSettingsManager.h"
#include "core/link/QZMqttSync.h"
#include "core/link/QZRtc.h"
#include "platform/rtc/FakeStack.h"
#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDevices.h"
#include "platform/media/Microphone.h"
#include "platform/system/Device.h"
#include "platform/system/LocalNotificationCenter.h"
#include "platform/system/ThermalState.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "tests/camera/publish/session/SessionFakes.h"
#include "tests/core/link/FakeByteStream.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/PhoneHarness.h"
#include "tests/support/WithoutWebRtcStack.h"

// The session's camera: it faces where it is told at once (a test sets `switching` to hold a
// switch in flight), names the built-in camera of its side as its device and has a preview layer.
class ScreenCamera : public VideoCapturing {
public:
    void setDelegate(std::weak_ptr<YMVideoCaptureDelegate> value) override { delegate = std::move(value); }
    bool running() const override { return isRunning; }
    void setRunning(bool value) override {
        isRunning = value;
        runningChanges.push_back(value);
    }
    std::shared_ptr<ui::Layer> previewLayer() override { return preview; }
    media::CaptureDevicePosition captureDevicePosition() const override { return position; }
    void setCaptureDevicePosition(media::CaptureDevicePosition value) override {
        positionRequests.push_back(value);
        position = value;
    }
    media::CaptureDeviceInfo currentVideoDevice() const override {
        for (const auto& camera : media::CaptureDevices::shared().builtInWideAngleCameras()) {
            if (camera.position == position) return camera;
        }
        return {};
    }
    bool switchInFlight() const override { return switching; }
    void qzSetVideoWhipSink(std::shared_ptr<WhipVideoSink> sink) override { whipSink = std::move(sink); }

    std::weak_ptr<YMVideoCaptureDelegate> delegate;
    std::shared_ptr<ui::Layer> preview = std::make_shared<ui::Layer>();
    bool isRunning = false;
    std::vector<bool> runningChanges;
    media::CaptureDevicePosition position = media::CaptureDevicePosition::unspecified;
    std::vector<media::CaptureDevicePosition> positionRequests;
    bool switching = false;
    std::shared_ptr<WhipVideoSink> whipSink;  // where the camera's frames go besides the encoder
};

// Factories over the fakes; every part the sessions made is kept, with the video configuration
// each session was built with. The sessions have no microphone unless a test asks for the phone's
// own (the real capture on the software microphone, with its level detection).
struct ScreenSessionParts {
    bool hearsTheMicrophone = false;
    std::vector<std::shared_ptr<YMAudioCapture>> microphones;
    std::vector<std::shared_ptr<ScreenCamera>> cameras;
    std::vector<std::shared_ptr<YMLiveVideoConfiguration>> videoConfigurations;
    std::vector<std::shared_ptr<FakeSocket>> sockets;
    std::vector<std::shared_ptr<YMLiveStreamInfo>> streamInfos;  // the stream of each socket
    std::vector<std::pair<int64_t, int64_t>> socketReconnects;  // (interval, count) each socket was given
    std::vector<std::shared_ptr<FakeVideoEncoder>> videoEncoders;

    LiveSessionFactories factories() {
        LiveSessionFactories f;
        f.videoCapture = [this](const std::shared_ptr<YMLiveVideoConfiguration>& configuration) {
            videoConfigurations.push_back(configuration);
            cameras.push_back(std::make_shared<ScreenCamera>());
            return cameras.back();
        };
        f.videoEncoder = [this](const auto&) {
            videoEncoders.push_back(std::make_shared<FakeVideoEncoder>());
            return videoEncoders.back();
        };
        f.audioEncoder = [](const auto&) { return std::make_shared<FakeAudioEncoder>(); };
        if (hearsTheMicrophone) {
            f.audioCapture = [this](const std::shared_ptr<YMLiveAudioConfiguration>& configuration, bool levelDetection) {
                microphones.push_back(YMAudioCapture::create(configuration, levelDetection));
                return std::static_pointer_cast<AudioCapturing>(microphones.back());
            };
        }
        f.socket = [this](const std::shared_ptr<YMLiveStreamInfo>& stream, int64_t interval, int64_t count) {
            streamInfos.push_back(stream);
            socketReconnects.emplace_back(interval, count);
            sockets.push_back(std::make_shared<FakeSocket>());
            return sockets.back();
        };
        return f;
    }
};

// A person leaves the camera screen by its back button: a QR card over it is closed first (a card
// in flight takes no touches) and `waitUntil` lets the clock run until the finger can reach the
// button; a locked screen is slid open.
inline void leaveByTheBackButton(StreamVC& screen, const std::function<void(const std::function<bool()>&)>& waitUntil) {
    if (const auto card = std::dynamic_pointer_cast<QZQRSheet>(screen.presentedViewController());
        card && card->view()->isUserInteractionEnabled()) {
        press(card->closeButton());
    }
    if (views::isShown(*screen.lockView())) {
        const auto& track = *screen.dragContainerView();
        slide(*track.dragView(), track.convertPoint(track.slideEnd(), track.window().get()));
    }
    const auto back =
        views::first<ui::Button>(*screen.view(), [](const ui::Button& button) { return button.title() == "<"; });
    waitUntil([&] { return back && back->window() && ui::whyUnreachable(*back->window(), *back).empty(); });
    press(back);
}

class StreamVCTest : public ManualClockTest {
protected:
    static constexpr const char* kCode = "ABCD2345";
    static constexpr const char* kRtmpBase = "rtmp://stream.zorvik.localhost/live";
    static constexpr const char* kWebrtcBase = "https://stream.zorvik.localhost:8889/live";

    void SetUp() override {
        ManualClockTest::SetUp();
        defaults().setString(kCode, DefaultsKey::kOneCodePerDevice);
        sys::Device::current().setSystemVersion("16.4");
        settings().setUpdateInfoTimerSec(10);  // the launch's floor
    }

    void TearDown() override {
        if (screen && !left) leave();
        // The animated pop holds the screen until it ends.
        loop().advance(1);
        screen.reset();
        home.reset();
        phone.reset();
        mqtt.reset();
        ManualClockTest::TearDown();
    }

    // The screen, pushed without animation onto a navigation stack in a key window: its view loads
    // and every step of the build runs.
    // `prepare` runs on the screen before its view loads.
    std::shared_ptr<StreamVC> openScreen(const std::function<void(StreamVC&)>& prepare = {}) {
        StreamVCServices services{parts.factories(), mqtt};
        if (talkPlayer) services.talkPlayer = talkPlayer;
        screen = std::make_shared<StreamVC>(std::move(services));
        left = false;
        if (prepare) prepare(*screen);
        home = std::make_shared<ui::ViewController>();
        phone.openWindow(home, {});
        navigation->pushViewController(screen, false);
        return screen;
    }

    // The screen opened and its first publishing start carried out (the 1.0 s delay).
    std::shared_ptr<StreamVC> openPublishingScreen() {
        openScreen();
        loop().advance(1.0);
        return screen;
    }

    // The QR card the screen opens with covers it until it has flown into the header: a person
    // waits for it before touching the screen's controls.
    void waitForTheQRIntro() {
        for (double waited = 0; screen->presentedViewController() && waited < 10; waited += 0.1) loop().advance(0.1);
    }

    // A person leaves the screen by its back button.
    void leave() {
        leaveByTheBackButton(*screen, [](const std::function<bool()>& done) {
            for (double waited = 0; !done() && waited < 10; waited += 0.1) loop().advance(0.1);
        });
        left = true;
    }

    // A timer of the screen as a table row: `arm` opens a screen and leaves the clock where the
    // timer starts; `fired` tells whether it ran.
    struct TimerRow {
        const char* what;
        double seconds;
        std::function<void()> arm;
        std::function<bool()> fired;
    };
    // Each row has not fired 0.1 s before its seconds and has fired at them; each side runs on a
    // screen of its own, reached in one step.
    void expectTimersFireAtTheirSeconds(const std::vector<TimerRow>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            for (const double at : {row.seconds - 0.1, row.seconds}) {
                row.arm();
                loop().advance(at);
                EXPECT_EQ(row.fired(), at == row.seconds) << "at " << at << " s";
                // Leaving ends the screen's timers; what the row left pending runs out before the next one.
                leave();
                loop().advance(std::ceil(at) - at + 30);
            }
        }
    }

    // A camera state record as the MQTT client hands it over.
    void postMqttInfo(const nlohmann::json& record, bool retained = false) {
        phone.brokerRecord(record, mqtt.get(), {{"code", kCode}, {"server_ts", 0}, {"retained", retained}});
    }

    // A WebRTC stack with video, scripted by the test.
    std::shared_ptr<rtc::FakeStack> installWebrtcStack() {
        stack = rtc::FakeStack::create();
        QZRtc::installStack(stack);
        return stack;
    }

    // The WHIP endpoint accepts offers, naming a session resource.
    void acceptWhip() {
        transport->respond("ABCD2345/whip", {.statusCode = 201,
                                             .body = rtc::FakeStack::answerFor(rtc::FakeStack::defaultOfferSdp(true)),
                                             .headers = {{"Location", "/live/ABCD2345/whip/session1"}}});
    }

    // The service's record for the camera with `transport`; it carries the WebRTC base and HD as well.
    void applyTransport(const std::string& transport) {
        postMqttInfo({{"webrtc_base", kWebrtcBase}, {"video_transport", transport}, {"hd", 1}});
    }

    // A camera with the WebRTC stack, on the WebRTC transport and publishing, whose WHIP publish has
    // become ready.
    void openWhipLiveCamera() {
        if (!stack) installWebrtcStack();
        defaults().setString("webrtc", "qz_video_transport");
        acceptWhip();
        openPublishingScreen();
        applyTransport("webrtc");
        ASSERT_TRUE(whipSessionOpen());
        ASSERT_NE(camera()->whipSink, nullptr) << "the camera's pictures go to the ready WHIP session";
    }

    // The last WHIP session's peer connection is there and not closed.
    bool whipSessionOpen() const {
        const auto connection = stack->lastPeerConnection();
        return connection && !connection->isClosed();
    }

    // The cap last set on the published video: maximum bit rate and scale-down (0 and 1: none).
    std::pair<int, double> videoCap() const {
        for (const auto& transceiver : stack->lastPeerConnection()->fakeTransceivers()) {
            if (transceiver->mediaType() != rtc::MediaKind::video) continue;
            auto set = transceiver->fakeSender()->parametersSet();
            if (set.empty()) return {-1, -1};
            const auto& encoding = set.back().encodings.at(0);
            return {encoding.maxBitrateBps.value_or(0), encoding.scaleResolutionDownBy.value_or(1.0)};
        }
        return {-1, -1};
    }

    // The HD (or, while WHIP publishes, quality) button, as a person tells it by its title.
    std::shared_ptr<ui::Button> hdButton() const {
        return views::first<ui::Button>(*screen->view(), [](const ui::Button& button) {
            return button.title() == "HD" || button.title() == "SD" || button.title() == "FHD";
        });
    }
    // The button that shows `title` (such as the connect code in the top bar), or null.
    std::shared_ptr<ui::Button> buttonTitled(const std::string& title) const {
        return views::first<ui::Button>(*screen->view(), [&](const ui::Button& button) { return button.title() == title; });
    }
    // The clock in the top bar: the label that reads hours, minutes and seconds.
    std::shared_ptr<ui::Label> clockLabel() const {
        return views::first<ui::Label>(*screen->view(), [](const ui::Label& label) {
            const auto& text = label.text();
            return text.size() == 8 && text[2] == ':' && text[5] == ':';
        });
    }

    // The camera-switch and microphone buttons, as a person tells them by their icons.
    std::shared_ptr<ui::Button> switchButton() const { return views::iconButton(*screen->view(), {"change_camera"}); }
    std::shared_ptr<ui::Button> microphoneButton() const {
        return views::iconButton(*screen->view(), {"mic_on", "mic_off"});
    }

    // The shown label that reads `text` (the connection state in the bottom bar, ...), or null.
    std::shared_ptr<ui::Label> labelShowing(const std::string& text) const {
        const auto labels = views::labelsShowing(*screen->view(), text);
        return labels.empty() ? nullptr : labels.front();
    }

    // The header's share icon, and the QR button beside it: a button that shows the code's QR picture.
    std::shared_ptr<ui::Button> shareIcon() const { return views::iconButton(*screen->view(), {"share_icon"}); }
    std::shared_ptr<ui::Button> qrButton() const {
        return views::first<ui::Button>(*screen->view(), [](const ui::Button& button) {
            return !views::children<ui::ImageView>(button, [&](const ui::ImageView& picture) {
                        return &picture != button.imageView().get();
                    }).empty();
        });
    }

    // The spinner that turns while the camera's picture is awaited.
    std::shared_ptr<ui::ActivityIndicator> spinner() const { return views::first<ui::ActivityIndicator>(*screen->view()); }

    std::shared_ptr<ScreenCamera> camera() { return parts.cameras.empty() ? nullptr : parts.cameras.back(); }
    std::shared_ptr<FakeSocket> socket() { return parts.sockets.empty() ? nullptr : parts.sockets.back(); }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
    static QZUserSettingsManager& settings() { return QZUserSettingsManager::sharedInstance(); }

    PhoneHarness phone{"stream-vc-test"};
    std::shared_ptr<net::FakeTransport>& transport = phone.transport;
    std::shared_ptr<net::FakeReachabilitySource>& network = phone.network;
    FakeStreams streams;
    std::shared_ptr<QZMqttSync> mqtt = QZMqttSync::create(streams.factory());
    ScreenSessionParts parts;
    // Makes the talk-back player; null: the real one.
    std::function<std::shared_ptr<media::RtmpPlayer>()> talkPlayer;
    // A phone without the WebRTC stack unless a test installs one (installWebrtcStack).
    WithoutWebRtcStack noWebRtcStack;
    std::shared_ptr<rtc::FakeStack> stack;
    std::shared_ptr<StreamVC> screen;
    // The test left the screen (leave()).
    bool left = false;
    std::shared_ptr<ui::ViewController> home;
    std::shared_ptr<ui::NavigationController>& navigation = phone.navigation;
    std::shared_ptr<ui::Window>& window = phone.window;
};
