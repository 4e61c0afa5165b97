// The camera screen's WHIP publish with real webrtcbin against the loopback WHIP/WHEP peer: it
// reaches a monitor that plays the camera's WHEP address. The camera's capture and RTMP socket
// stay fakes.
#include <cstring>

#include "core/QZDiagnostics.h"
#include "core/link/LinkNotifications.h"
#include "core/link/QZRtcSession.h"
#include "core/link/StreamEndpoints.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Screen.h"
#include "standin/WebRtcPeer.h"
#include "tests/camera/screen/FakeTalkPlayer.h"
#include "tests/camera/screen/StreamVCFixture.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/JournalEvents.h"

namespace {

// Runs on the real clock against a real loopback WHIP/WHEP peer. SetUp starts the peer before the
// base URL is built, because the base needs the peer's port. TearDown waits for the screen to be
// released before it stops the peer, so the screen's closing requests can still reach it.
class StreamVCWebrtcLoopbackTest : public RealClockTest {
protected:
    // The camera's code is stored as the device's code in SetUp and is also built into the
    // monitor's WHEP and talk-back URLs; the two must match for the monitor to find the camera's
    // stream.
    static constexpr const char* kCode = "ABCD2345";

    void SetUp() override {
        RealClockTest::SetUp();
        folder = fresh_phone::install("stream-vc-webrtc-test");
        auto& config = base::Config::shared();
        config.set(base::ConfigKey::kApiBase, "http://127.0.0.1:9/api");  // nobody answers
        config.set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        config.set(base::ConfigKey::kStreamHost, "stream.zorvik.localhost");
        base::UserDefaults::standard().setString(kCode, DefaultsKey::kOneCodePerDevice);
        net::Reachability::setSource(network);
        media::AudioSession::shared().resetForTesting();
        QZRtc::installStack(nullptr);
        ASSERT_TRUE(QZRtc::videoAvailable()) << "GStreamer's WebRTC elements are missing";
        // The peer must be listening before port() is read for webrtcBase below.
        ASSERT_TRUE(peer.start());
        // The peer listens on 127.0.0.1; the base names it under the web domain, as the service would.
        webrtcBase = "http://stream.zorvik.localhost:" + std::to_string(peer.port()) + "/rtc";
    }

    void TearDown() override {
        // A test that has not left yet leaves by the back button here; the `left` flag keeps the
        // screen from leaving twice.
        if (screen && !left) leave();
        // This local weak pointer shadows the member flag. It watches the screen: after the reset,
        // the loop runs for up to 3 s until the screen's last owner lets go, so its teardown runs
        // while the peer still answers.
        std::weak_ptr<StreamVC> left = screen;
        screen.reset();
        loop().runUntil([&] { return left.expired(); }, 3);
        window.reset();
        navigation.reset();
        // The peer stops only after the screen, window and navigation are gone.
        peer.stop();
        net::Reachability::setSource(nullptr);
        media::AudioSession::shared().resetForTesting();
        QZDiagnostics::resetSharedForTesting();
        base::Config::shared().remove(base::ConfigKey::kDataRoot);
        std::filesystem::remove_all(folder);
        RealClockTest::TearDown();
    }

    // The camera screen, publishing (its first RTMP start is carried out).
    void openPublishingScreen() {
        // The services come from the fake parts and the MQTT sync, with a fake talk player in
        // place of a real one.
        StreamVCServices services{parts.factories(), mqtt};
        services.talkPlayer = [] { return std::make_shared<FakeTalkPlayer>(); };
        screen = std::make_shared<StreamVC>(std::move(services));
        navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        window = std::make_shared<ui::Window>(ui::Screen::main().bounds());
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Pushing the screen without animation into a visible key window starts its publishing.
        navigation->pushViewController(screen, false);
        // The first fake RTMP socket marks the screen's first publishing start; it may take up to
        // 5 s.
        ASSERT_TRUE(loop().runUntil([&] { return !parts.sockets.empty(); }, 5));
    }

    void leave() {
        leaveByTheBackButton(*screen, [](const std::function<bool()>& done) { loop().runUntil(done, 5); });
        // Tells TearDown the screen has already left.
        left = true;
    }

    static bool journalHas(const std::string& event) {
        // The diagnostics are drained first so that events queued so far are in the journal file
        // read next.
        QZDiagnostics::shared()->drain();
        const auto events = journalEventsIn(QZDiagnostics::journalPath());
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    QZRtc::FailBlock failed(const std::string& who) {
        // Each failure is kept as "who:reason", for example "monitor:<reason>", so a waiting loop
        // can stop early and the assertion can print it.
        return [this, who](const std::string& reason) { failures.push_back(who + ":" + reason); };
    }

    static std::shared_ptr<media::PixelBuffer> picture(int width, int height) {
        auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
        // Each row is filled with its own index as the byte value (row 5 is all 5s), over width*4
        // bytes, since BGRA uses 4 bytes per pixel. The row start comes from bytesPerRow, which
        // may be wider than the pixels.
        for (int row = 0; row < height; ++row) {
            std::memset(buffer->baseAddress() + row * buffer->bytesPerRow(), row, width * 4);
        }
        return buffer;
    }

    std::string folder;
    std::string webrtcBase;
    standin::WebRtcPeer peer;
    std::shared_ptr<net::FakeReachabilitySource> network = std::make_shared<net::FakeReachabilitySource>();
    FakeStreams streams;
    std::shared_ptr<QZMqttSync> mqtt = QZMqttSync::create(streams.factory());
    ScreenSessionParts parts;
    std::shared_ptr<StreamVC> screen;
    bool left = false;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> failures;
};

TEST_F(StreamVCWebrtcLoopbackTest, TheCameraWhipPublishReachesAMonitorThatPlaysItsCode) {
    // On the WebRTC transport already: the service's record brings the base.
    qz_set_video_transport("webrtc");
    openPublishingScreen();
    // The info record names the loopback base and the WebRTC transport for kCode; this is what
    // lets the camera start WHIP against the peer.
    base::NotificationCenter::defaultCenter().post(
        LinkNotification::kMqttInfo, mqtt.get(),
        {{"data", {{{"webrtc_base", webrtcBase}, {"video_transport", "webrtc"}}}}, {"code", kCode}, {"retained", false}});
    // The fake camera of the screen's latest session; the WHIP session hands its sink to this
    // camera.
    auto camera = parts.cameras.back();
    ASSERT_TRUE(loop().runUntil([&] { return camera->whipSink != nullptr; }, 15)) << "WHIP never became ready";
    EXPECT_EQ(parts.sockets.back()->stops, 1) << "RTMP stops once WHIP carries the picture";

    // The capture's part: every camera frame goes to the sink it was given.
    auto frame = picture(320, 240);
    int64_t frameTime = 0;
    auto feeder = base::Timer::scheduled(1.0 / 30, true, [&](base::Timer&) {
        // The stamp grows by 33'333'333 on each tick (33'333'333, then 66'666'666), one step per
        // 1/30 s timer period. Frames are pushed only while a sink is set.
        if (camera->whipSink) camera->whipSink->pushPixelBuffer(frame, frameTime += 33'333'333);
    });
    bool firstFrame = false;
    ui::Size size;
    // The monitor plays the camera's WHEP address on the same peer. The callbacks record the first
    // frame, the reported size and any failure.
    auto monitor = QZRtc::qzWhepPlayVideoFromURL(
        webrtcBase + "/" + kCode + "/whep", 12, nullptr, [] {}, [&] { firstFrame = true; },
        [&](ui::Size reported) { size = reported; }, failed("monitor"));
    ASSERT_TRUE(monitor);
    // Waiting on either condition lets a failure end the wait at once, rather than after the full
    // 15 s.
    EXPECT_TRUE(loop().runUntil([&] { return firstFrame || !failures.empty(); }, 15));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    // 320x240 halved in each direction gives 160x120.
    EXPECT_EQ(size, (ui::Size{160, 120})) << "no stored level is level 2 (SD): scaled down by 2";

    // The feeder is stopped first so no frame is pushed into a sink that is being torn down.
    feeder->invalidate();
    monitor->stop();
    leave();
    // With the monitor stopped, the peer's count drops to zero only once the camera's WHIP
    // resource is deleted.
    EXPECT_TRUE(loop().runUntil([&] { return peer.sessionCount() == 0; }, 5)) << "the camera's DELETE arrives";
}

TEST_F(StreamVCWebrtcLoopbackTest, AMonitorsWhipTalkBackIsPlayedOverWhep) {
    // Here the base is set directly, not through an info record.
    qz_set_webrtc_base(webrtcBase);
    openPublishingScreen();
    bool talking = false;
    // The monitor publishes its sound under the code plus "_talk", the address the camera plays
    // for talk-back.
    auto monitor = QZRtc::qzWhipPublishToURL(webrtcBase + "/" + kCode + "_talk/whip", 8, [&] { talking = true; },
                                             failed("monitor"));
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(loop().runUntil([&] { return talking || !failures.empty(); }, 10));
    ASSERT_TRUE(failures.empty()) << failures.front();

    base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttTalk, mqtt.get(),
                                                   {{"talk", 1}, {"server_ts", 1}, {"proto", "whip"}});
    // The camera plays the monitor's sound over WHEP: its first audio is journalled.
    EXPECT_TRUE(loop().runUntil([&] { return journalHas("cam_talk_audio") || journalHas("cam_talk_fallback"); }, 15));
    EXPECT_TRUE(journalHas("cam_talk_whep"));
    EXPECT_TRUE(journalHas("cam_talk_audio"));
    EXPECT_FALSE(journalHas("cam_talk_fallback"));

    base::NotificationCenter::defaultCenter().post(LinkNotification::kMqttTalk, mqtt.get(),
                                                   {{"talk", 0}, {"server_ts", 2}, {"proto", "whip"}});
    // Once talk ends, the camera's WHEP player has closed its session, so only the monitor's WHIP
    // publish remains on the peer.
    EXPECT_TRUE(loop().runUntil([&] { return peer.sessionCount() == 1; }, 5)) << "only the monitor's publish is left";
    monitor->stop();
}

}  // namespace
