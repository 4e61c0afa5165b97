#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveSession.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/Config.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/NginxRtmpServer.h"
#include "tests/support/SyntheticMedia.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 30;
constexpr int kKeyInterval = 30;  // 1 s
// What a loaded machine may need to record what a test checks.
constexpr double kRecordWait = 90;

class States : public YMLiveSessionDelegate {
public:
    void liveStateDidChange(YMLiveSession*, uint64_t state) override { states.push_back(state); }
    // True when `state` was reported after position `from`.
    bool sawAfter(size_t from, uint64_t state) const {
        return std::find(states.begin() + static_cast<long>(std::min(from, states.size())), states.end(), state) !=
               states.end();
    }
    std::vector<uint64_t> states;
};

std::shared_ptr<YMLiveVideoConfiguration> videoConfiguration() {
    auto video = std::make_shared<YMLiveVideoConfiguration>();
    video->setVideoFrameRate(kFrameRate);
    video->setVideoMaxKeyframeInterval(kKeyInterval);
    video->setVideoBitRate(800000);
    video->setVideoSize({kWidth, kHeight});
    return video;
}

std::shared_ptr<YMLiveAudioConfiguration> audioConfiguration() {
    auto audio = std::make_shared<YMLiveAudioConfiguration>();
    audio->setNumberOfChannels(2);
    audio->setAudioBitrate(128000);
    audio->setAudioSampleRate(44100);
    return audio;
}

std::shared_ptr<YMLiveStreamInfo> streamTo(const std::string& url, const std::string& code) {
    auto info = std::make_shared<YMLiveStreamInfo>();
    info->streamId = code;
    info->url = url;
    info->port = 1935;
    return info;
}

void expectPictureAndSound(const nlohmann::json& streams) {
    auto video = MediaProbe::firstOfKind(streams, "video");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("profile", ""), "High");
    EXPECT_EQ(video.value("width", 0), kWidth);
    EXPECT_EQ(video.value("height", 0), kHeight);
    auto audio = MediaProbe::firstOfKind(streams, "audio");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("profile", ""), "LC");
    EXPECT_EQ(audio.value("sample_rate", ""), "44100");
    EXPECT_EQ(audio.value("channels", 0), 2);
}

// Picture times in stream seconds, and the positions of the key pictures among them.
struct VideoTimeline {
    std::vector<double> times;
    std::vector<size_t> keys;
};

VideoTimeline videoTimeline(const std::vector<MediaProbe::Packet>& packets) {
    VideoTimeline timeline;
    for (const auto& packet : packets) {
        if (packet.kind != "video") continue;
        if (packet.key) timeline.keys.push_back(timeline.times.size());
        timeline.times.push_back(packet.time);
    }
    return timeline;
}

// A key picture comes once the interval's duration (1 s) of capture time has gone by since the
// last one: the picture before it was less than that after the last key picture.
void expectKeyPicturesWithinTheDuration(const VideoTimeline& video) {
    for (size_t i = 1; i < video.keys.size(); ++i) {
        EXPECT_LT(video.times[video.keys[i] - 1] - video.times[video.keys[i - 1]], 1.0)
            << "key " << i << " at " << video.times[video.keys[i]];
    }
}

// Groups of pictures that came out whole: kKeyInterval pictures from one key picture to the next.
size_t wholeGroups(const VideoTimeline& video) {
    size_t whole = 0;
    for (size_t i = 1; i < video.keys.size(); ++i) whole += video.keys[i] - video.keys[i - 1] == size_t(kKeyInterval);
    return whole;
}

// Video timestamps rise, sound timestamps never fall, and a key picture opens every group of at
// most kKeyInterval pictures and at most 1 s of capture time.
void expectTimeline(const std::vector<MediaProbe::Packet>& packets, bool fromZero) {
    const auto timeline = videoTimeline(packets);
    const auto& video = timeline.times;
    const auto& keys = timeline.keys;
    std::vector<double> audio;
    for (const auto& packet : packets) {
        if (packet.kind == "audio") audio.push_back(packet.time);
    }
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    ASSERT_GE(keys.size(), 2u);
    if (fromZero) {
        EXPECT_EQ(video.front(), 0.0);
        EXPECT_EQ(keys.front(), 0u);
    }
    for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i], video[i - 1]) << "picture " << i;
    for (size_t i = 1; i < audio.size(); ++i) EXPECT_GE(audio[i], audio[i - 1]) << "sound " << i;
    // Pictures can be lost on the way (a live subscriber that falls behind at nginx, the camera's
    // send list shedding its oldest pictures on a loaded machine), so a group can only come out
    // shorter, never longer; the recording still shows whole groups.
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], size_t(kKeyInterval)) << "key " << i;
    expectKeyPicturesWithinTheDuration(timeline);
    if (fromZero) {
        EXPECT_GE(wholeGroups(timeline), 1u);
    }
}

class LiveSessionEndToEndTest : public RealClockTest {
protected:
    void SetUp() override {
        RealClockTest::SetUp();
        // The encoders keep their (empty) dump files under the data root.
        base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
        nginx = NginxRtmpServer::start();
        ASSERT_NE(nginx, nullptr);
    }

    void TearDown() override {
        if (media) media->stop();
        if (session) {
            session->stopLive();
            loop().runUntil([&] { return session->state() == YMLiveStateStopped; }, 5);
        }
        media.reset();
        session.reset();
        nginx.reset();
        base::Config::shared().remove(base::ConfigKey::kDataRoot);
        RealClockTest::TearDown();
    }

    void startSession(int64_t captureType, const std::string& code, int picturesPerSecond = kFrameRate) {
        bool withVideo = captureType & YMLiveInputVideo;
        session = YMLiveSession::create(audioConfiguration(), withVideo ? videoConfiguration() : nullptr, captureType);
        session->setReconnectInterval(1);
        session->setReconnectCount(30);
        session->setDelegate(states);
        SyntheticMedia::Params params;
        params.width = kWidth;
        params.height = kHeight;
        params.frameRate = picturesPerSecond_ = picturesPerSecond;
        params.pictures = withVideo;
        std::weak_ptr<YMLiveSession> weak = session;
        media = std::make_unique<SyntheticMedia>(
            params,
            [weak](const std::shared_ptr<media::PixelBuffer>& picture, uint64_t captureMillis) {
                if (auto s = weak.lock()) s->pushVideo(picture, captureMillis);
            },
            [weak](std::span<const uint8_t> pcm, uint64_t captureMillis) {
                if (auto s = weak.lock()) s->pushAudio(pcm, captureMillis);
            });
        media->start();
        session->startLive(streamTo(nginx->rtmpUrl(code), code));
    }

    // Lets the stream run for about `seconds` more of pictures (or sound blocks).
    bool publishFor(double seconds) {
        bool pictures = session->captureType() & YMLiveInputVideo;
        auto count = [&] { return pictures ? media->picturesDelivered() : media->soundBlocksDelivered(); };
        uint64_t target = count() + static_cast<uint64_t>(seconds * (pictures ? picturesPerSecond_ : 44100.0 / 1024));
        return loop().runUntil([&] { return count() >= target; }, seconds + 5);
    }

    // Publishes until nginx's recording number `recording` (from 1) of `code` shows what `enough`
    // asks, under a deadline that only a failure reaches; false then. Each look is an ffprobe run,
    // so at most two a second.
    bool publishUntilRecorded(const std::string& code, size_t recording, const std::function<bool(const VideoTimeline&)>& enough) {
        auto nextLook = std::chrono::steady_clock::now();
        return loop().runUntil(
            [&] {
                if (std::chrono::steady_clock::now() < nextLook) return false;
                nextLook = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                const auto recordings = nginx->recordings(code);
                return recordings.size() == recording && enough(videoTimeline(MediaProbe::packets(recordings.back())));
            },
            kRecordWait);
    }

    // Stops the session and its media, then waits for nginx to have written `count` recordings of
    // `code`, the last of which already holds a stream of `kind`.
    std::vector<std::string> stopAndCollectRecordings(const std::string& code, size_t count, const char* kind) {
        session->stopLive();
        EXPECT_TRUE(loop().runUntil([&] { return session->state() == YMLiveStateStopped; }, 5));
        media->stop();
        std::vector<std::string> recordings;
        EXPECT_TRUE(loop().runUntil(
            [&] {
                recordings = nginx->recordings(code);
                return recordings.size() == count &&
                       !MediaProbe::firstOfKind(MediaProbe::streams(recordings.back()), kind).is_null();
            },
            15))
            << nginx->errorLog();
        return recordings;
    }

    std::unique_ptr<NginxRtmpServer> nginx;
    std::shared_ptr<States> states = std::make_shared<States>();
    std::shared_ptr<YMLiveSession> session;
    std::unique_ptr<SyntheticMedia> media;
    int picturesPerSecond_ = kFrameRate;
};

TEST_F(LiveSessionEndToEndTest, ACameraStreamGoesLiveSurvivesAServerRestartAndIsRecorded) {
    const std::string code = "E2ECAM01";
    startSession(YMLiveInputAudio | YMLiveInputVideo, code);
    ASSERT_TRUE(loop().runUntil([&] { return session->state() == YMLiveStateConnected; }, 10)) << nginx->errorLog();
    ASSERT_TRUE(publishFor(1.5));

    // What a player of the live address sees.
    std::string live = nginx->rtmpUrl(code);
    expectPictureAndSound(MediaProbe::streams(live));
    auto format = MediaProbe::format(live);
    EXPECT_EQ(format["tags"].value("encoder", ""), "Zorvik YMStreamRTMPSocket 1.0");
    expectTimeline(MediaProbe::packets(live, 3), false);

    // The first recording holds a whole group before the server goes.
    ASSERT_TRUE(publishUntilRecorded(code, 1, [](const VideoTimeline& video) { return wholeGroups(video) >= 1; }))
        << nginx->errorLog();
    size_t beforeRestart = states->states.size();
    ASSERT_TRUE(nginx->restart());
    ASSERT_TRUE(loop().runUntil(
        [&] {
            return states->sawAfter(beforeRestart, YMLiveStateReconnecting) &&
                   session->state() == YMLiveStateConnected;
        },
        20));
    EXPECT_EQ(states->states[beforeRestart], YMLiveStateReconnecting);
    ASSERT_TRUE(publishFor(2));
    // One recording for each connection; both open with what a decoder needs.
    const auto recordings = stopAndCollectRecordings(code, 2, "audio");
    ASSERT_EQ(recordings.size(), 2u);
    for (const auto& recording : recordings) {
        SCOPED_TRACE(recording);
        expectPictureAndSound(MediaProbe::streams(recording, true));
        EXPECT_EQ(MediaProbe::decodeErrors(recording), std::vector<std::string>{});
    }
    expectTimeline(MediaProbe::packets(recordings[0]), true);
    auto second = MediaProbe::packets(recordings[1]);
    auto firstPicture = std::find_if(second.begin(), second.end(), [](auto& p) { return p.kind == "video"; });
    ASSERT_NE(firstPicture, second.end());
    EXPECT_TRUE(firstPicture->key);
}

// A camera that delivers 3 of its 30 pictures a second: key pictures still come about every
// second of capture time, not every 30 pictures (10 s), so a joining player soon has a picture.
TEST_F(LiveSessionEndToEndTest, ASlowCameraStillSendsAKeyPictureEverySecond) {
    const std::string code = "E2ECAM02";
    startSession(YMLiveInputAudio | YMLiveInputVideo, code, 3);
    ASSERT_TRUE(loop().runUntil([&] { return session->state() == YMLiveStateConnected; }, 10)) << nginx->errorLog();
    ASSERT_TRUE(publishUntilRecorded(code, 1, [](const VideoTimeline& video) { return video.times.size() >= 10; }))
        << nginx->errorLog();
    const auto recordings = stopAndCollectRecordings(code, 1, "video");
    ASSERT_EQ(recordings.size(), 1u);
    const auto video = videoTimeline(MediaProbe::packets(recordings[0]));
    ASSERT_GE(video.times.size(), 10u);
    ASSERT_FALSE(video.keys.empty());
    EXPECT_EQ(video.keys.front(), 0u);
    // One key picture in each whole second at least (by count alone: the first one only).
    EXPECT_GE(video.keys.size(), size_t(video.times.back() - video.times.front()));
    expectKeyPicturesWithinTheDuration(video);
}

TEST_F(LiveSessionEndToEndTest, ATalkBackStreamCarriesOnlySound) {
    const std::string code = "E2ECAM01_talk";
    size_t firstSounds = 0;
    base::NotificationCenter::defaultCenter().addObserver(
        this, LiveSessionNotification::kFirstAudioFrame, nullptr, nullptr,
        [&](const base::Notification&) { ++firstSounds; });
    startSession(YMLiveInputAudio, code);
    ASSERT_TRUE(loop().runUntil([&] { return session->state() == YMLiveStateConnected; }, 10)) << nginx->errorLog();
    ASSERT_TRUE(loop().runUntil([&] { return firstSounds == 1; }, 5));
    ASSERT_TRUE(publishFor(1));

    auto streams = MediaProbe::streams(nginx->rtmpUrl(code));
    base::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(streams.is_array());
    ASSERT_EQ(streams.size(), 1u) << streams.dump();
    EXPECT_EQ(streams[0].value("codec_type", ""), "audio");
    EXPECT_EQ(streams[0].value("codec_name", ""), "aac");
    EXPECT_EQ(streams[0].value("sample_rate", ""), "44100");
    EXPECT_EQ(streams[0].value("channels", 0), 2);
}

}  // namespace
