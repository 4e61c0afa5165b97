// The camera's own capture behind the live session, in real time: the synthetic camera and
// microphone published to nginx-rtmp, and motion turned into an alert, a recording and a snapshot
// that the stand-in service stores.
#include <gtest/gtest.h>

#include <filesystem>

#include "camera/detect/CaptureKeys.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "core/DefaultsKeys.h"
#include "platform/base/Config.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDevices.h"
#include "platform/media/SyntheticVideoSource.h"
#include "platform/net/Transport.h"
#include "platform/ui/Application.h"
#include "standin/StandinServer.h"
#include "tests/support/FreshPhone.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

constexpr const char* kCode = "CAPE2E01";

class CaptureEndToEndTest : public RealClockTest {
protected:
    void SetUp() override {
        RealClockTest::SetUp();
        folder = fresh_phone::install("capture-e2e");
        defaults().setString(kCode, DefaultsKey::kOneCodePerDevice);
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        server = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server->start());
        base::Config::shared().set(base::ConfigKey::kApiBase, server->apiBase());
        nginx = NginxRtmpServer::start();
        ASSERT_NE(nginx, nullptr);
    }

    void TearDown() override {
        if (session) {
            session->stopLive();
            loop().runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);
            session->setRunning(false);
            session.reset();
        }
        // A recording still being written finishes on its own thread.
        loop().runUntil([&] { return !defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted); }, 20);
        loop().runUntilIdle();
        nginx.reset();
        server->stop();
        base::Config::shared().remove(base::ConfigKey::kDataRoot);
        std::filesystem::remove_all(folder);
        RealClockTest::TearDown();
    }

    static base::UserDefaults& defaults() { return base::UserDefaults::standard(); }

    static std::shared_ptr<media::SyntheticVideoSource> frontCamera() {
        for (const auto& device : media::CaptureDevice::builtInWideAngleCameras()) {
            if (device->position() == media::CaptureDevicePosition::front) {
                return std::dynamic_pointer_cast<media::SyntheticVideoSource>(device->videoSource());
            }
        }
        return nullptr;
    }

    void publish(int64_t captureType) {
        auto audio = YMLiveAudioConfiguration::defaultConfiguration();
        session = YMLiveSession::create(audio, video, captureType);
        session->setRunning(true);
        auto stream = std::make_shared<YMLiveStreamInfo>();
        stream->streamId = kCode;
        stream->url = nginx->rtmpUrl(kCode);
        session->startLive(stream);
        ASSERT_TRUE(loop().runUntil([&] { return session->state() == YMLiveStateConnected; }, 15))
            << nginx->errorLog();
    }

    // The file the service serves under "/uploads/<name>", once it is there.
    std::string upload(const std::string& name) {
        std::string path = server->uploadsDirectory() + "/" + name;
        return std::filesystem::exists(path) ? path : "";
    }

    std::string folder;
    std::unique_ptr<standin::StandinServer> server;
    std::unique_ptr<NginxRtmpServer> nginx;
    std::shared_ptr<YMLiveVideoConfiguration> video = YMLiveVideoConfiguration::defaultConfigurationForQuality(2);
    std::shared_ptr<YMLiveSession> session;
};

TEST_F(CaptureEndToEndTest, TheCameraAndMicrophoneArePublishedTogether) {
    publish(YMLiveCaptureAudio | YMLiveCaptureVideo);
    // A player needs a key picture and some sound before ffprobe names both streams.
    nlohmann::json streams;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            streams = MediaProbe::streams(nginx->rtmpUrl(kCode));
            return !MediaProbe::firstOfKind(streams, "video").is_null() &&
                   !MediaProbe::firstOfKind(streams, "audio").is_null();
        },
        20));
    auto picture = MediaProbe::firstOfKind(streams, "video");
    EXPECT_EQ(picture.value("codec_name", ""), "h264");
    EXPECT_EQ(picture.value("width", 0), int(video->videoSize().width));
    EXPECT_EQ(picture.value("height", 0), int(video->videoSize().height));
    EXPECT_EQ(MediaProbe::firstOfKind(streams, "audio").value("codec_name", ""), "aac");
}

TEST_F(CaptureEndToEndTest, MotionIsAlertedRecordedUploadedAndTheSnapshotStored) {
    defaults().setBool(true, CaptureKey::kVideoMotionEnabled);
    defaults().setBool(true, CaptureKey::kAutoVideoDetectorRecord);
    defaults().setInteger(2, CaptureKey::kRecordTimeSetting);
    auto camera = frontCamera();
    ASSERT_NE(camera, nullptr);
    camera->setMovingObject(true);
    publish(YMLiveCaptureDefault);

    // The alert, then a recording of two seconds announced, uploaded and announced as ended.
    ASSERT_TRUE(loop().runUntil([&] { return !server->requestsTo("/api/upload_video.php").empty(); }, 30));
    auto alerts = server->requestsTo("/api/send_push.php");
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts[0].query.at("message"), "1");
    EXPECT_EQ(alerts[0].query.at("translationID"), kCode);
    ASSERT_TRUE(loop().runUntil([&] { return server->requestsTo("/api/send_recording.php").size() >= 2; }, 10));

    auto uploads = server->requestsTo("/api/upload_video.php");
    ASSERT_FALSE(uploads[0].parts.empty());
    // The request is on the service's log as it arrives; the file follows once it is stored.
    const std::string name = std::filesystem::path(uploads[0].parts[0].filename).filename().string();
    ASSERT_TRUE(loop().runUntil([&] { return !upload(name).empty(); }, 10)) << "the service keeps the clip under /uploads/";
    const std::string clip = upload(name);
    auto clipStreams = MediaProbe::streams(clip, true, 20);
    EXPECT_EQ(MediaProbe::firstOfKind(clipStreams, "video").value("codec_name", ""), "h264");
    EXPECT_FALSE(MediaProbe::firstOfKind(clipStreams, "audio").is_null());
    EXPECT_EQ(MediaProbe::decodeErrors(clip), std::vector<std::string>{});

    // The snapshot goes up with the 501st picture, about 17 s in; it becomes the camera's cover.
    ASSERT_TRUE(loop().runUntil([&] { return !upload(std::string(kCode) + ".jpg").empty(); }, 40));
    auto cover = MediaProbe::firstOfKind(MediaProbe::streams(upload(std::string(kCode) + ".jpg")), "video");
    EXPECT_EQ(cover.value("codec_name", ""), "mjpeg");
    EXPECT_EQ(cover.value("width", 0), 640);
    EXPECT_EQ(cover.value("height", 0), 480);
}

}  // namespace
