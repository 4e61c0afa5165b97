// Motion alerts, detection recordings and snapshots against the stand-in service over real HTTP,
// with the real writer: what the service receives, and what the uploaded clips hold (ffprobe).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "camera/detect/CaptureKeys.h"
#include "core/DefaultsKeys.h"
#include "platform/net/Transport.h"
#include "standin/StandinServer.h"
#include "tests/camera/capture/CaptureTestSupport.h"
#include "tests/support/MediaProbe.h"

namespace {

using media::CaptureDevicePosition;
using testing::MatchesRegex;

// Runs capture, recorder and uploads against a local HTTP server started for each test, whose
// recorded requests the tests read back.
class DetectionAgainstService : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        net::Transport::setDefault(nullptr);  // the stand-in service in place of the capture tests' fake
        // Sets the web domain the requests are built for; the API base set below points them at
        // the local server.
        base::Config::shared().set(base::ConfigKey::kWebDomain, "zorvik.localhost");
        server = std::make_unique<standin::StandinServer>();
        ASSERT_TRUE(server->start());
        // The API base is read from the server after start(), once it is listening.
        base::Config::shared().set(base::ConfigKey::kApiBase, server->apiBase());
    }

    void TearDown() override {
        // The capture is torn down before the server stops, so any requests it sends while
        // shutting down still reach a server.
        CaptureTest::TearDown();
        server->stop();
    }

    // A motion recording of about a second, waited for until its end was announced.
    void recordOnMotion() {
        // Motion detection, record-on-motion and a 1 s length. Forty-two frames reach the first
        // analysed comparison, which starts the recording.
        defaults().setBool(true, CaptureKey::kVideoMotionEnabled);
        defaults().setBool(true, CaptureKey::kAutoVideoDetectorRecord);
        defaults().setInteger(1, CaptureKey::kRecordTimeSetting);
        startCapture();
        source(CaptureDevicePosition::front)->setMovingObject(true);
        frames(42);
        ASSERT_TRUE(capture->recorder()->isRecording());
        // 1.2 s of capture lets the 1 s recording end.
        capturing(1.2);
        // Waits for both the cleared flag and the upload's arrival at the server before the test
        // reads any requests.
        ASSERT_TRUE(loop().runUntil(
            [&] {
                return !defaults().boolForKey(DefaultsKey::kAlreadyVideoRecordStarted) &&
                       !server->requestsTo("/api/upload_video.php").empty();
            },
            20));
    }

    // The uploaded clip's streams, as ffprobe sees them.
    nlohmann::json uploadedStreams() {
        auto uploads = server->requestsTo("/api/upload_video.php");
        EXPECT_EQ(uploads.size(), 1u);
        // Returns null when no clip arrived, so the stream checks fail instead of reading a
        // missing part.
        if (uploads.empty() || uploads[0].parts.empty()) return nullptr;
        std::string path = folder + "/uploaded.mp4";
        // The uploaded bytes are written to a file so the probe can read the clip.
        std::ofstream(path, std::ios::binary) << uploads[0].parts[0].data;
        return MediaProbe::streams(path, true, 20);
    }

    std::unique_ptr<standin::StandinServer> server;
};

// One motion recording must yield one alert, an announcement with enabled 1 and then one with 0,
// and one upload. The upload has a code form field, a video part named by the code and a 14-digit
// time, H.264 video 640 wide and AAC sound.
TEST_F(DetectionAgainstService, MotionAlertsRecordsUploadsAndAnnouncesTheEnd) {
    recordOnMotion();

    auto alerts = server->requestsTo("/api/send_push.php");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].method, "GET");
    EXPECT_EQ(alerts[0].target, "/api/send_push.php?translationID=ABCD2345&message=1");

    auto announcements = server->requestsTo("/api/send_recording.php");
    ASSERT_EQ(announcements.size(), 2u);
    EXPECT_EQ(announcements[0].query, (std::map<std::string, std::string>{{"code", kCode}, {"enabled", "1"}}));
    EXPECT_EQ(announcements[1].query, (std::map<std::string, std::string>{{"code", kCode}, {"enabled", "0"}}));

    auto upload = server->requestsTo("/api/upload_video.php").at(0);
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.form, (std::map<std::string, std::string>{{"code", kCode}}));
    ASSERT_EQ(upload.parts.size(), 1u);
    EXPECT_EQ(upload.parts[0].name, "video");
    EXPECT_THAT(upload.parts[0].filename, MatchesRegex("ABCD2345_[0-9]{14}\\.mp4"));
    EXPECT_EQ(upload.parts[0].contentType, "video/mp4");

    auto streams = uploadedStreams();
    auto video = MediaProbe::firstOfKind(streams, "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 640);
    EXPECT_EQ(MediaProbe::firstOfKind(streams, "audio")["codec_name"], "aac");
}

// With mute set before the recording, the clip has a video stream but no audio stream.
TEST_F(DetectionAgainstService, AMutedRecordingHasNoSoundStream) {
    defaults().setBool(true, DefaultsKey::kIsStreamMuted);
    recordOnMotion();
    auto streams = uploadedStreams();
    ASSERT_TRUE(streams.is_array());
    EXPECT_FALSE(MediaProbe::firstOfKind(streams, "video").is_null());
    EXPECT_TRUE(MediaProbe::firstOfKind(streams, "audio").is_null());
}

TEST_F(DetectionAgainstService, TheSnapshotBecomesTheCamerasPicture) {
    // Detection settings are left at their defaults. After 501 frames the capture uploads a
    // snapshot to the picture endpoint with the camera role.
    startCapture();
    frames(501);
    ASSERT_TRUE(loop().runUntil([&] { return !server->requestsTo("/api/upload_screen.php").empty(); }, 20));
    auto snapshot = server->requestsTo("/api/upload_screen.php").at(0);
    EXPECT_EQ(snapshot.target, "/api/upload_screen.php?app_role=cam");
    ASSERT_EQ(snapshot.parts.size(), 1u);
    EXPECT_EQ(snapshot.parts[0].name, "screenshot");
    EXPECT_EQ(snapshot.parts[0].filename, "ABCD2345.jpg");
    EXPECT_EQ(snapshot.parts[0].contentType, "image/jpeg");
    // The server stores the file under the uploaded name, which may happen shortly after the
    // request is recorded.
    EXPECT_TRUE(loop().runUntil(
        [&] { return std::filesystem::exists(server->uploadsDirectory() + "/ABCD2345.jpg"); }, 5));
}

}  // namespace
