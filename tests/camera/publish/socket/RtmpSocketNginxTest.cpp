/*
 * Publishes real encoded content through YMStreamRTMPSocket to a local nginx RTMP server, then
 * checks the result both in the socket's own reports and by probing the file nginx records.
 * encodedContent drives the application's hardware encoders to produce frames. The fixture starts
 * nginx in SetUp, and publish creates and starts the socket with a SocketReports delegate and an
 * observer of sent pictures. Each test then polls the event loop until a report or buffer state is
 * reached, and TearDown stops any socket and waits for its stopped report before releasing it and
 * then nginx.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <mutex>

#include "RtmpSocketFixture.h"
#include "camera/publish/YMHardwareAudioEncoder.h"
#include "camera/publish/YMHardwareVideoEncoder.h"
#include "camera/publish/YMStreamRTMPSocket.h"
#include "platform/media/PixelBuffer.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/NginxRtmpServer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 30;
constexpr int kKeyInterval = 30;

// Collects what the real encoders give back.
class Collector : public YMVideoEncodingDelegate, public YMAudioEncodingDelegate {
public:
    // Both encoders call into this one object, and every append takes the mutex, so the two never
    // write frames at once. frames keeps the order of the calls, with video and audio mixed.
    void videoFrame(YMVideoEncoding*, const std::shared_ptr<YMVideoFrame>& frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    void audioFrame(YMAudioEncoding*, const std::shared_ptr<YMAudioFrame>& frame) override {
        std::lock_guard lock(mutex);
        frames.push_back(frame);
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<YMFrame>> frames;
};

// `seconds` of a moving picture and a 440 Hz tone, encoded by the application's encoders and
// stamped from 0 the way the live session hands frames over.
std::vector<std::shared_ptr<YMFrame>> encodedContent(double seconds) {
    auto video = testVideoConfiguration();
    // Overrides the shared configuration's size and key interval, so key pictures come
    // kKeyInterval = 30 pictures apart, one per second at kFrameRate.
    video->setVideoSize({kWidth, kHeight});
    video->setVideoMaxKeyframeInterval(kKeyInterval);
    auto collector = std::make_shared<Collector>();
    auto videoEncoder = YMHardwareVideoEncoder::create(video);
    auto audioEncoder = YMHardwareAudioEncoder::create(testAudioConfiguration());
    videoEncoder->setDelegate(collector);
    audioEncoder->setDelegate(collector);

    // 3.0 s gives 90 pictures. Picture i is stamped i*1000/30 ms with integer division, giving 0,
    // 33, 66, 100 and so on.
    int pictures = static_cast<int>(seconds * kFrameRate);
    for (int i = 0; i < pictures; ++i) {
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, kWidth, kHeight);
        // Writes BGRA bytes in which each colour mixes the pixel position with i, so every picture
        // differs from the one before, and alpha is 255. Rows are reached through bytesPerRow
        // rather than kWidth*4, because the buffer's rows may be padded.
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = picture->baseAddress() + y * picture->bytesPerRow();
            for (int x = 0; x < kWidth; ++x) {
                row[x * 4 + 0] = static_cast<uint8_t>(x + i * 4);
                row[x * 4 + 1] = static_cast<uint8_t>(y + i * 2);
                row[x * 4 + 2] = static_cast<uint8_t>((x ^ y) + i);
                row[x * 4 + 3] = 255;
            }
        }
        videoEncoder->encodeVideoData(picture, static_cast<uint64_t>(i) * 1000 / kFrameRate);
    }
    videoEncoder->stopEncoder();

    const int chunk = 1024;  // samples per channel and block
    // One extra block covers what integer division drops: 3.0 s is 132300 samples, which is 129
    // full blocks, so 130 blocks are fed.
    int blocks = static_cast<int>(seconds * 44100 / chunk) + 1;
    for (int b = 0; b < blocks; ++b) {
        std::vector<uint8_t> pcm(chunk * 4);
        for (int s = 0; s < chunk; ++s) {
            // An amplitude of 8000 keeps the tone inside int16. Each sample is written to both
            // channels as little-endian 16-bit, four bytes per sample pair, so a block is 4096
            // bytes.
            auto value = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (b * chunk + s) / 44100.0));
            for (int channel = 0; channel < 2; ++channel) {
                pcm[(s * 2 + channel) * 2] = static_cast<uint8_t>(value & 0xFF);
                pcm[(s * 2 + channel) * 2 + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
            }
        }
        // Block b is stamped b*1024*1000/44100 ms, for example 23 for b = 1.
        audioEncoder->encodeAudioData(pcm, static_cast<uint64_t>(b) * chunk * 1000 / 44100);
    }
    std::lock_guard lock(collector->mutex);
    return collector->frames;
}

class RtmpSocketNginxTest : public RealClockTest {
protected:
    void SetUp() override {
        RealClockTest::SetUp();
        nginx = NginxRtmpServer::start();
        ASSERT_NE(nginx, nullptr);
    }

    void TearDown() override {
        // Only a test that called publish has a socket. The result of the wait is ignored, so
        // teardown continues even if no stop report arrives. The socket is released before nginx,
        // so the server is still up while the socket closes.
        if (socket) {
            socket->stop();
            loop().runUntil([&] { return reports->count(YMLiveStateStopped) > 0; }, 10);
            socket.reset();
        }
        nginx.reset();
        RealClockTest::TearDown();
    }

    void publish(const std::string& stream) {
        socket = YMStreamRTMPSocket::create(testStreamInfo(nginx->rtmpUrl(stream)));
        socket->setDelegate(reports);
        // Timestamps are recorded under sentMutex, so picturesSent can copy them while the
        // observer keeps adding.
        socket->setPictureSentObserver([this](uint64_t timestamp) {
            std::lock_guard lock(sentMutex);
            sentPictures.push_back(timestamp);
        });
        socket->start();
    }

    std::vector<uint64_t> picturesSent() {
        std::lock_guard lock(sentMutex);
        return sentPictures;
    }

    std::unique_ptr<NginxRtmpServer> nginx;
    std::shared_ptr<SocketReports> reports = std::make_shared<SocketReports>();
    std::shared_ptr<YMStreamRTMPSocket> socket;
    std::mutex sentMutex;
    std::vector<uint64_t> sentPictures;
};

TEST_F(RtmpSocketNginxTest, TheRecordingOfAPublishDecodesFromItsFirstPicture) {
    auto content = encodedContent(3.0);
    int pictures = 0;
    // Counts video frames only; the encoder must give exactly one per picture fed, which is 90 for
    // 3 s.
    for (auto& frame : content) pictures += dynamic_cast<YMVideoFrame*>(frame.get()) != nullptr;
    ASSERT_EQ(pictures, 3 * kFrameRate);

    publish("SOCKET01");
    ASSERT_TRUE(loop().runUntil([&] { return reports->count(YMLiveStateConnected) == 1; }, 10));
    for (auto& frame : content) socket->sendFrame(frame);
    ASSERT_TRUE(loop().runUntil([&] { return socket->buffer()->listCount() == 0; }, 10));
    socket->stop();
    ASSERT_TRUE(loop().runUntil([&] { return reports->count(YMLiveStateStopped) == 1; }, 10));
    // Pictures' timestamps, and only theirs, are told as their packets leave, in order (the last
    // few may not have left before the stop, as above).
    std::vector<uint64_t> pictureTimes;
    for (auto& frame : content) {
        if (dynamic_cast<YMVideoFrame*>(frame.get())) pictureTimes.push_back(frame->timestamp);
    }
    const auto sent = picturesSent();
    // Up to six pictures may go unreported, so 90 pictures need at least 84 reports. adjacent_find
    // with greater_equal finds any pair that does not strictly rise. includes needs both ranges
    // sorted, and pictureTimes is sorted because the pictures were stamped in order.
    EXPECT_GE(sent.size(), pictureTimes.size() - 6);
    EXPECT_TRUE(std::adjacent_find(sent.begin(), sent.end(), std::greater_equal<>()) == sent.end());
    EXPECT_TRUE(std::includes(pictureTimes.begin(), pictureTimes.end(), sent.begin(), sent.end()));

    // nginx closes the recording once it has seen the publisher go.
    std::string recording;
    nlohmann::json streams;
    // Polls until nginx lists exactly one recording for the stream and the probe finds both an
    // audio and a video stream in it. If that never happens, the server's error log is printed
    // with the failure.
    ASSERT_TRUE(loop().runUntil(
        [&] {
            auto files = nginx->recordings("SOCKET01");
            if (files.size() != 1) return false;
            recording = files[0];
            streams = MediaProbe::streams(recording, true);
            return !MediaProbe::firstOfKind(streams, "audio").is_null() &&
                   !MediaProbe::firstOfKind(streams, "video").is_null();
        },
        15))
        << nginx->errorLog();

    auto video = MediaProbe::firstOfKind(streams, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["width"], kWidth);
    EXPECT_EQ(video["height"], kHeight);
    // The five frames the reorder window holds back, and one cut short by the stop, may be missing.
    int decoded = std::stoi(video.value("nb_read_frames", "0"));
    EXPECT_GE(decoded, pictures - 6);
    auto audio = MediaProbe::firstOfKind(streams, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], 2);

    EXPECT_TRUE(MediaProbe::decodeErrors(recording).empty());
    std::vector<double> videoTimes, keyTimes;
    for (auto& packet : MediaProbe::packets(recording)) {
        if (packet.kind != "video") continue;
        videoTimes.push_back(packet.time);
        if (packet.key) keyTimes.push_back(packet.time);
    }
    ASSERT_FALSE(videoTimes.empty());
    EXPECT_EQ(videoTimes.front(), 0.0);  // the first picture is in the recording ...
    ASSERT_FALSE(keyTimes.empty());
    EXPECT_EQ(keyTimes.front(), 0.0);    // ... and it is the key picture that opens it
    for (size_t i = 1; i < videoTimes.size(); ++i) EXPECT_GT(videoTimes[i], videoTimes[i - 1]);
    // A key interval of 30 pictures at 30 fps puts key pictures one second apart; 0.04 allows
    // about one picture's 33 ms of stamp rounding.
    for (size_t i = 1; i < keyTimes.size(); ++i) EXPECT_NEAR(keyTimes[i] - keyTimes[i - 1], 1.0, 0.04);  // the first picture is a key picture too
}

TEST_F(RtmpSocketNginxTest, StopReturnsAtOnceWhileTheServerIsFrozen) {
    // 0.5 s gives 15 pictures stamped up to 466 ms, so the extra pictures stamped from t = 1000
    // keep timestamps rising.
    auto content = encodedContent(0.5);
    publish("SOCKET02");
    ASSERT_TRUE(loop().runUntil([&] { return reports->count(YMLiveStateConnected) == 1; }, 10));
    for (auto& frame : content) socket->sendFrame(frame);
    // With the server frozen, 256 KiB pictures are added on every pass, 33 ms apart in timestamp,
    // until the socket's buffer holds at least 10.
    nginx->freeze();
    uint64_t t = 1000;
    ASSERT_TRUE(loop().runUntil(
        [&] {
            socket->sendFrame(testPicture(t, false, 256 * 1024));
            t += 33;
            return socket->buffer()->listCount() >= 10;
        },
        20));

    // The clock starts just before stop, so the measured time covers only stop and the wait for
    // its stopped report.
    auto before = std::chrono::steady_clock::now();
    socket->stop();
    ASSERT_TRUE(loop().runUntil([&] { return reports->count(YMLiveStateStopped) == 1; }, 10));
    // A send left blocked would hold the stop for the 2 s send timeout.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count(), 2.0);
    // The server is thawed only after the timing is checked, so the whole stop happened while the
    // server was frozen.
    nginx->thaw();
}

}  // namespace
