#include <dlfcn.h>
#include <execinfo.h>
#include <glib.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Clock.h"
#include "platform/base/Config.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/Microphone.h"
#include "platform/media/PictureFlow.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/RtmpPlayer.h"
#include "platform/media/SoundDevices.h"
#include "platform/media/SyntheticVideoSource.h"
#include "platform/rtc/AudioSession.h"
#include "platform/rtc/GstWebrtcBin.h"
#include "platform/rtc/PeerConnection.h"
#include "platform/rtc/Stack.h"
#include "platform/ui/Image.h"
#include "platform/ui/VideoView.h"
#include "standin/RtmpFeed.h"
#include "standin/WebRtcPeer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/NginxRtmpServer.h"
#include "tests/support/PulseAudioServer.h"

namespace {

// Real webrtcbin on both ends, meeting through the loopback peer.
class QZRtcLoopbackTest : public RealClockTest {
protected:
    void SetUp() override {
        grantMicrophone();
        base::Config::shared().set(rtc::kLoopbackOnlyConfigKey, 1);  // tests never use the machine's interfaces
        QZRtc::installStack(nullptr);
        ASSERT_TRUE(QZRtc::videoAvailable()) << "GStreamer's WebRTC elements are missing";
        ASSERT_TRUE(peer.start());
    }
    void TearDown() override {
        peer.stop();
        RealClockTest::TearDown();
    }

    // The person allowed the microphone (else the phone records silence).
    static void grantMicrophone() {
        std::atomic<bool> answered{false};
        media::AudioSession::shared().requestRecordPermission([&](bool) { answered = true; });
        ASSERT_TRUE(loop().runUntil([&] { return answered.load(); }, 5));
    }
    QZRtc::FailBlock failed(const std::string& who) {
        return [this, who](const std::string& reason) { failures.push_back(who + ":" + reason); };
    }
    // The camera's next picture; by default the same rows of grey every time.
    using Camera = std::function<std::shared_ptr<media::PixelBuffer>()>;
    // A publisher fed `rate` pictures a second until the feeder is invalidated; null when it never
    // got ready. `pushed` counts the pictures handed over.
    std::shared_ptr<QZRtcSession> publish(std::shared_ptr<base::Timer>& feeder, int rate = 30, Camera camera = {},
                                          std::shared_ptr<std::atomic<int>> pushed = {}) {
        if (!camera) camera = [frame = picture(320, 240)] { return frame; };
        if (!pushed) pushed = std::make_shared<std::atomic<int>>(0);
        bool published = false;
        auto publisher = QZRtc::qzWhipPublishVideoToURL(peer.baseUrl() + "/ABCD1234/whip", 8, [&] { published = true; },
                                                        failed("whip"));
        if (!publisher) return nullptr;
        const int64_t interval = 1'000'000'000 / rate;
        publisher->pushPixelBuffer(camera(), 0);  // the branch knows the camera's size from the start
        feeder = base::Timer::scheduled(1.0 / rate, true, [publisher, camera, pushed, interval](base::Timer&) {
            publisher->pushPixelBuffer(camera(), ++*pushed * interval);
        });
        if (!loop().runUntil([&] { return published || !failures.empty(); }, 10) || !failures.empty()) return nullptr;
        return publisher;
    }

    // A camera whose every picture carries the moment it was filmed.
    static Camera filmingTheMoment() {
        auto scene = std::make_shared<media::SyntheticVideoSource>(media::SyntheticVideoSource::Look::back);
        scene->setStampsCaptureTime(true);
        return [scene] {
            auto frame = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 360);
            scene->drawPicture(*frame, {.captureTime = base::Clock::now()});
            return frame;
        };
    }
    // When the picture a player shows was filmed; none before it shows one.
    static std::optional<double> filmedAt(const media::MediaPlayer& player) {
        const auto shown = player.surface()->lastFrame();
        return shown ? media::SyntheticVideoSource::readCaptureTimeStamp(*shown) : std::nullopt;
    }

    // Rows of grey: row y has the value y.
    static std::shared_ptr<media::PixelBuffer> picture(int width, int height) {
        auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
        for (int row = 0; row < height; ++row) std::memset(buffer->baseAddress() + row * buffer->bytesPerRow(), row, width * 4);
        return buffer;
    }
    // The same rows in the camera's own layout (NV12, video range), each row padded past the
    // picture's width in the camera's buffer.
    static std::shared_ptr<media::PixelBuffer> cameraPicture(int width, int height) {
        auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, width, height);
        for (int row = 0; row < height; ++row) {
            std::memset(buffer->baseAddressOfPlane(0) + row * buffer->bytesPerRowOfPlane(0), 16 + row * 219 / 255, width);
        }
        for (int row = 0; row < height / 2; ++row) std::memset(buffer->baseAddressOfPlane(1) + row * buffer->bytesPerRowOfPlane(1), 128, width);
        return buffer;
    }

    standin::WebRtcPeer peer;
    std::vector<std::string> failures;
};

// GLib reports a misuse (a structure changed by one thread while another walks it, a bad
// argument) as a CRITICAL on its log and carries on: counted here, so that a test fails on one.
// One comes from GStreamer 1.22 itself and is only noted: its RTP session builds each RTCP report
// walking its sources and, for a bundled sender whose clock rate it has not learnt yet, lets go of
// its lock in the middle of the walk to ask webrtcbin; a source that appears meanwhile makes GLib
// stop the walk ("g_hash_table_foreach: assertion 'version == hash_table->version' failed"), and
// the other senders' reports wait for the next round. It is told apart by the library it is
// raised in.
class GLibCriticals {
public:
    GLibCriticals() {
        void* frame[1];
        backtrace(frame, 1);  // loads the unwinder now, not inside a log call
        previous_ = g_log_set_default_handler(&GLibCriticals::handle, this);
    }
    ~GLibCriticals() { g_log_set_default_handler(previous_, nullptr); }
    GLibCriticals(const GLibCriticals&) = delete;
    GLibCriticals& operator=(const GLibCriticals&) = delete;

    int count() const { return count_; }
    int countInRtpSessions() const { return inRtpSessions_; }
    std::string first() const {
        std::lock_guard lock(mutex_);
        return first_;
    }

private:
    static void handle(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
        auto& self = *static_cast<GLibCriticals*>(data);
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) {
            if (raisedInRtpSession()) {
                ++self.inRtpSessions_;
            } else {
                std::lock_guard lock(self.mutex_);
                if (self.count_++ == 0) self.first_ = std::string(domain ? domain : "") + ": " + (message ? message : "");
            }
        }
        g_log_default_handler(domain, level, message, nullptr);
    }

    static bool raisedInRtpSession() {
        void* frames[48];
        const int depth = backtrace(frames, 48);
        for (int index = 0; index < depth; ++index) {
            Dl_info info;
            if (dladdr(frames[index], &info) && info.dli_fname && std::strstr(info.dli_fname, "/libgstrtpmanager.so")) {
                return true;
            }
        }
        return false;
    }

    GLogFunc previous_ = nullptr;
    mutable std::mutex mutex_;
    std::atomic<int> count_{0};
    std::atomic<int> inRtpSessions_{0};
    std::string first_;
};

}  // namespace

// Sessions started and stopped one after the other, as a monitor does when it is opened again and
// again: every start brings up a webrtcbin on each side while the last one's threads wind down.
TEST_F(QZRtcLoopbackTest, SessionsStartedAndStoppedInQuickSuccessionLeaveGLibQuiet) {
    GLibCriticals criticals;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::shared_ptr<base::Timer> feeder;
        auto publisher = publish(feeder);
        ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
        bool firstFrame = false;
        auto player = QZRtc::qzWhepPlayVideoFromURL(peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, nullptr,
                                                    [&] { firstFrame = true; }, nullptr, failed("whep"));
        ASSERT_TRUE(player);
        EXPECT_TRUE(loop().runUntil([&] { return firstFrame || !failures.empty(); }, 15));
        feeder->invalidate();
        player->stop();
        publisher->stop();
        ASSERT_TRUE(loop().runUntil([&] { return peer.sessionCount() == 0; }, 5));
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_EQ(criticals.count(), 0) << criticals.first();
    if (criticals.countInRtpSessions() > 0) {
        std::printf("GStreamer's RTP session stopped a walk of its sources %d times\n", criticals.countInRtpSessions());
    }
}

TEST_F(QZRtcLoopbackTest, APublishedPictureAndSoundReachWhepPlayers) {
    namespace Option = media::AudioSessionOption;
    const uint32_t options = Option::mixWithOthers | Option::defaultToSpeaker;
    QZRtc::useAudioCategory(media::AudioSessionCategory::playAndRecord, media::AudioSessionMode::defaultMode, options);
    media::Microphone::shared().setTone(1000, 0.5);  // louder than anything a fixed test tone would send

    std::shared_ptr<base::Timer> feeder;
    const auto camera = cameraPicture(360, 240);
    ASSERT_GT(camera->bytesPerRowOfPlane(0), 360u) << "the rows the branch is given are padded";
    auto publisher = publish(feeder, 30, [camera] { return camera; });
    ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
    auto& system = media::AudioSession::shared();
    EXPECT_EQ(system.category(), media::AudioSessionCategory::playAndRecord) << "the call's configuration is applied";
    EXPECT_EQ(system.categoryOptions(), options);
    EXPECT_TRUE(system.isActive());

    bool playing = false, firstFrame = false, heard = false;
    ui::Size size;
    auto view = QZRtc::makeVideoView();
    auto player = QZRtc::qzWhepPlayVideoFromURL(
        peer.baseUrl() + "/ABCD1234/whep", 12, view, [&] { playing = true; }, [&] { firstFrame = true; },
        [&](ui::Size reported) { size = reported; }, failed("whep"));
    auto listener = QZRtc::qzWhepPlayFromURL(peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, [&] { heard = true; },
                                             failed("listen"));
    ASSERT_TRUE(player && listener);
    EXPECT_TRUE(loop().runUntil([&] { return (firstFrame && heard) || !failures.empty(); }, 15));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_TRUE(playing);
    EXPECT_EQ(size, (ui::Size{360, 240}));
    EXPECT_LT(player->lastFrameAgeMs(), 2000);
    EXPECT_TRUE(loop().runUntil([&] { return publisher->audioPacketsSent() > 0; }, 5)) << "the microphone is sent";
    EXPECT_EQ(peer.sessionCount(), 3u);

    // The decoded picture is a native one: the screenshot shows the camera's rows (once a key
    // frame has reached a player that joined mid-stream).
    auto showsRow = [&](int row) {
        auto snapshot = player->snapshotImage();
        return snapshot && std::abs(snapshot->pixelAt(160, row).g * 255 - row) < 12;
    };
    EXPECT_TRUE(loop().runUntil([&] { return showsRow(40) && showsRow(200); }, 5));
    auto snapshot = player->snapshotImage();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pixelWidth(), 360);
    EXPECT_EQ(snapshot->pixelHeight(), 240);
    for (int row : {40, 120, 200}) EXPECT_NEAR(snapshot->pixelAt(160, row).g * 255, row, 12) << row;

    // The microphone is what plays at the other end.
    auto output = rtc::Stack::current()->audioOutput();
    ASSERT_TRUE(output);
    EXPECT_TRUE(loop().runUntil([&] { return output->lastPeakPower() > -10; }, 5)) << output->lastPeakPower();

    // A stopped player's renderers hear nothing more while the stream goes on.
    ASSERT_GT(view->framesRendered(), 0u);
    player->stop();
    const auto rendered = view->framesRendered();
    loop().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(view->framesRendered(), rendered);

    feeder->invalidate();
    publisher->stop();
    listener->stop();
    EXPECT_TRUE(loop().runUntil([&] { return peer.sessionCount() == 0; }, 5)) << "each session's DELETE arrives";
    EXPECT_TRUE(failures.empty());
}

// A camera filming 2 pictures a second, watched by a player that joins long after its first key
// picture: by a count of pictures alone the next would come 15 s later; the sender makes one at
// least every second, so the player shows a picture within 3 s of its start.
TEST_F(QZRtcLoopbackTest, APlayerOfASlowCameraShowsItsFirstPictureWithinThreeSeconds) {
    std::shared_ptr<base::Timer> feeder;
    auto pushed = std::make_shared<std::atomic<int>>(0);
    auto publisher = publish(feeder, 2, {}, pushed);
    ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
    ASSERT_TRUE(loop().runUntil([&] { return *pushed >= 4; }, 10)) << "the first key picture is past";

    bool firstFrame = false;
    const double startedAt = base::Clock::now();
    double shownAt = 0;
    auto player = QZRtc::qzWhepPlayVideoFromURL(peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, nullptr, [&] {
        firstFrame = true;
        shownAt = base::Clock::now();
    }, nullptr, failed("whep"));
    ASSERT_TRUE(player);
    loop().runUntil([&] { return firstFrame || !failures.empty(); }, 20);
    ASSERT_TRUE(firstFrame) << ::testing::PrintToString(failures);
    std::printf("first picture of a 2 fps camera over WHEP after %.2f s\n", shownAt - startedAt);
    EXPECT_LE(shownAt - startedAt, 3.0);
    feeder->invalidate();
    player->stop();
    publisher->stop();
}

// The stand-in's peer feeds the RTMP server what a camera publishes over WHIP, and the server's
// HLS of the camera (where a monitor falls back) is the camera's present. The camera publishes over
// WHIP while its RTMP publish still holds the name, then stops RTMP and publishes over WHIP alone:
// the HLS pictures keep coming, each filmed a few seconds before it is shown, not the last of an
// RTMP stream that ended long ago.
TEST_F(QZRtcLoopbackTest, TheHlsOfACameraPublishingOverWhipAloneShowsItsPresent) {
    auto nginx = NginxRtmpServer::start();
    ASSERT_TRUE(nginx);
    const std::string playlist = nginx->folder() + "/hls/live/ABCD1234/index.m3u8";
    auto rtmp = std::make_unique<ChildProcess>(
        std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                 "testsrc=size=320x240:rate=30", "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                                 "zerolatency", "-g", "30", "-f", "flv", nginx->rtmpUrl("ABCD1234")},
        std::map<std::string, std::string>{}, nginx->folder() + "/ffmpeg.log");
    ASSERT_TRUE(rtmp->started());
    ASSERT_TRUE(loop().runUntil([&] { return std::filesystem::exists(playlist); }, 30)) << rtmp->output();

    peer.feedRtmp(nginx->rtmpBase());
    std::shared_ptr<base::Timer> feeder;
    auto publisher = publish(feeder, 30, filmingTheMoment());
    ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
    rtmp.reset();

    auto player = media::MediaPlayer::create(nginx->hlsUrl("ABCD1234"));
    player->setMuted(true);
    player->play();
    media::PictureFlow flow;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            flow.note(base::Clock::now(), player->surface()->frameCount());
            return flow.moving() && filmedAt(*player);
        },
        60))
        << player->error() << "; " << player->surface()->frameCount() << " pictures; " << nginx->errorLog();
    const double age = base::Clock::now() - *filmedAt(*player);
    std::printf("HLS picture shown %.2f s after it was filmed\n", age);
    EXPECT_LT(age, 15.0);
    feeder->invalidate();
    publisher->stop();
}

// A camera publishing over WHIP alone, with its microphone on: the server's HLS of its name (where
// a monitor falls back) carries its sound as AAC, and a monitor's player of that HLS plays the
// camera's tone to the loudspeaker. Also printed, roughly: how far the sound runs ahead of the
// picture in that HLS as the player hands them on, from a loud burst into a silent microphone.
TEST_F(QZRtcLoopbackTest, TheHlsOfACameraPublishingOverWhipAloneCarriesItsSound) {
    constexpr double kTone = 660;
    PulseAudioServer sound;
    ASSERT_TRUE(sound.start()) << sound.log();
    base::Config::shared().set(base::ConfigKey::kSoundOutput, PulseAudioServer::kSpeakerSink);
    media::SoundDevices::resetForTesting();
    media::Microphone::shared().setTone(kTone, 0.5);
    auto nginx = NginxRtmpServer::start();
    ASSERT_TRUE(nginx);
    peer.feedRtmp(nginx->rtmpBase());
    std::shared_ptr<base::Timer> feeder;
    auto publisher = publish(feeder, 30, filmingTheMoment());
    ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
    const std::string playlist = nginx->folder() + "/hls/live/ABCD1234/index.m3u8";
    ASSERT_TRUE(loop().runUntil([&] { return std::filesystem::exists(playlist); }, 30)) << nginx->errorLog();

    const auto audio = MediaProbe::firstOfKind(MediaProbe::streams(nginx->hlsUrl("ABCD1234")), "audio");
    ASSERT_FALSE(audio.is_null()) << "the HLS has no sound";
    EXPECT_EQ(audio.value("codec_name", ""), "aac");

    auto player = media::MediaPlayer::create(nginx->hlsUrl("ABCD1234"));
    player->play();
    const std::string heard = nginx->folder() + "/speaker.raw";
    constexpr int kRate = 16000;
    auto recording = sound.startRecording(PulseAudioServer::kSpeakerMonitor, heard, kRate);
    EXPECT_TRUE(loop().runUntil([&] { return hearsTone(readRawSamples(heard), kRate, kTone); }, 30))
        << readRawSamples(heard).size() << " samples heard; " << player->error();

    media::Microphone::shared().setSilence();
    const bool quiet = loop().runUntil([&] { return player->audioOutput()->lastPeakPower() < -40; }, 15);
    const double burstAt = base::Clock::now();
    media::Microphone::shared().burst(0.5);
    if (quiet && loop().runUntil([&] { return player->audioOutput()->lastPeakPower() > -20; }, 15) && filmedAt(*player)) {
        std::printf("HLS sound ahead of its picture by %+.2f s\n", burstAt - *filmedAt(*player));
    }
    feeder->invalidate();
    publisher->stop();
}

// A stream of pictures that never has sound (a camera whose publisher sends none): the feed's HLS
// shows the pictures all the same.
TEST_F(QZRtcLoopbackTest, TheFeedOfAStreamWithoutSoundPublishesItsPictures) {
    auto nginx = NginxRtmpServer::start();
    ASSERT_TRUE(nginx);
    standin::RtmpFeed feed(nginx->rtmpUrl("ABCD1234"));
    // Stopped before the feed it pushes to goes.
    std::unique_ptr<GstElement, void (*)(GstElement*)> camera(
        gst_parse_launch("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! "
                         "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! h264parse ! "
                         "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=false",
                         nullptr),
        [](GstElement* pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        });
    ASSERT_TRUE(camera);
    GstElement* out = gst_bin_get_by_name(GST_BIN(camera.get()), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer feed) {
        if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
            static_cast<standin::RtmpFeed*>(feed)->push(standin::FeedMedia::pictures, sample);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, &feed, nullptr);
    gst_object_unref(out);
    gst_element_set_state(camera.get(), GST_STATE_PLAYING);

    const std::string playlist = nginx->folder() + "/hls/live/ABCD1234/index.m3u8";
    ASSERT_TRUE(loop().runUntil([&] { return std::filesystem::exists(playlist); }, 30)) << nginx->errorLog();
    auto player = media::MediaPlayer::create(nginx->hlsUrl("ABCD1234"));
    player->setMuted(true);
    player->play();
    media::PictureFlow flow;
    EXPECT_TRUE(loop().runUntil(
        [&] {
            flow.note(base::Clock::now(), player->surface()->frameCount());
            return flow.moving();
        },
        60))
        << player->error() << "; " << player->surface()->frameCount() << " pictures; " << nginx->errorLog();
}

TEST_F(QZRtcLoopbackTest, TheSenderScalesThePictureDownAndSaysWhatItApplied) {
    std::shared_ptr<base::Timer> feeder;
    auto publisher = publish(feeder);
    ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
    publisher->setVideoMaxBitrate(300000, 2.0);
    std::shared_ptr<rtc::RtpSender> video;
    for (auto& sender : publisher->pc()->senders()) {
        if (sender->track()->kind() == rtc::MediaKind::video) video = sender;
    }
    ASSERT_TRUE(video);
    auto applied = video->parameters().encodings.at(0);
    EXPECT_EQ(applied.scaleResolutionDownBy, 2.0);
    EXPECT_EQ(applied.maxBitrateBps, 300000);

    ui::Size size;
    auto player = QZRtc::qzWhepPlayVideoFromURL(peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, nullptr, nullptr,
                                                [&](ui::Size reported) { size = reported; }, failed("whep"));
    ASSERT_TRUE(player);
    EXPECT_TRUE(loop().runUntil([&] { return size.width == 160 || !failures.empty(); }, 15));
    EXPECT_EQ(size, (ui::Size{160, 120})) << "the picture travels at half size";

    // Back to no scaling: the player sees the camera's size again.
    publisher->setVideoMaxBitrate(0, 1.0);
    EXPECT_FALSE(video->parameters().encodings.at(0).scaleResolutionDownBy);
    EXPECT_FALSE(video->parameters().encodings.at(0).maxBitrateBps);
    EXPECT_TRUE(loop().runUntil([&] { return size.width == 320 || !failures.empty(); }, 10));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    feeder->invalidate();
    publisher->stop();
    player->stop();
}

// Takes the ICE consent timeout (about 45 to 50 s on this machine).
TEST_F(QZRtcLoopbackTest, APeerThatGoesAwayFailsTheSessionsWithIce) {
    std::shared_ptr<base::Timer> feeder;
    auto publisher = publish(feeder);
    ASSERT_TRUE(publisher) << ::testing::PrintToString(failures);
    bool firstFrame = false;
    auto player = QZRtc::qzWhepPlayVideoFromURL(peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, nullptr,
                                                [&] { firstFrame = true; }, nullptr, failed("whep"));
    ASSERT_TRUE(player);
    ASSERT_TRUE(loop().runUntil([&] { return firstFrame || !failures.empty(); }, 15));
    ASSERT_TRUE(failures.empty()) << ::testing::PrintToString(failures);

    peer.stop();
    EXPECT_TRUE(loop().runUntil([&] { return failures.size() == 2; }, 120)) << ::testing::PrintToString(failures);
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{"whep:ice", "whip:ice"}));
    EXPECT_TRUE(publisher->isDead() && player->isDead());
    feeder->invalidate();
}
