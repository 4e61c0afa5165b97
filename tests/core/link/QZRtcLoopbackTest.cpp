#include <gtest/gtest.h>

#include <cstring>

#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/RunLoop.h"
#include "platform/media/PixelBuffer.h"
#include "standin/WebRtcPeer.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Real webrtcbin on both ends, meeting through the loopback peer.
class QZRtcLoopbackTest : public RealClockTest {
protected:
    void SetUp() override {
        RealClockTest::SetUp();
        QZRtc::installStack(nullptr);
        ASSERT_TRUE(QZRtc::videoAvailable()) << "GStreamer's WebRTC elements are missing";
        ASSERT_TRUE(peer.start());
    }
    void TearDown() override {
        peer.stop();
        RealClockTest::TearDown();
    }

    standin::WebRtcPeer peer;
};

std::shared_ptr<media::PixelBuffer> picture(int width, int height) {
    auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
    for (int row = 0; row < height; ++row) std::memset(buffer->baseAddress() + row * buffer->bytesPerRow(), row, width * 4);
    return buffer;
}

}  // namespace

TEST_F(QZRtcLoopbackTest, APublishedPictureAndSoundReachWhepPlayers) {
    std::vector<std::string> failures;
    auto failed = [&](const std::string& who) {
        return [&failures, who](const std::string& reason) { failures.push_back(who + ":" + reason); };
    };
    bool published = false;
    auto publisher = QZRtc::qzWhipPublishVideoToURL(peer.baseUrl() + "/ABCD1234/whip", 8, [&] { published = true; },
                                                    failed("whip"));
    ASSERT_TRUE(publisher);
    auto frame = picture(320, 240);
    int64_t frameTime = 0;
    auto feeder = base::Timer::scheduled(1.0 / 30, true, [&](base::Timer&) {
        publisher->pushPixelBuffer(frame, frameTime += 33'333'333);
    });
    ASSERT_TRUE(loop().runUntil([&] { return published || !failures.empty(); }, 10));
    ASSERT_TRUE(failures.empty()) << failures.front();

    bool playing = false, firstFrame = false, heard = false;
    ui::Size size;
    auto player = QZRtc::qzWhepPlayVideoFromURL(
        peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, [&] { playing = true; }, [&] { firstFrame = true; },
        [&](ui::Size reported) { size = reported; }, failed("whep"));
    auto listener = QZRtc::qzWhepPlayFromURL(peer.baseUrl() + "/ABCD1234/whep", 12, nullptr, [&] { heard = true; },
                                             failed("listen"));
    ASSERT_TRUE(player && listener);
    EXPECT_TRUE(loop().runUntil([&] { return (firstFrame && heard) || !failures.empty(); }, 15));
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_TRUE(playing);
    EXPECT_EQ(size, (ui::Size{320, 240}));
    EXPECT_LT(player->lastFrameAgeMs(), 2000);
    EXPECT_TRUE(loop().runUntil([&] { return publisher->audioPacketsSent() > 0; }, 5)) << "the microphone is sent";
    EXPECT_EQ(peer.sessionCount(), 3u);

    feeder->invalidate();
    publisher->stop();
    player->stop();
    listener->stop();
    EXPECT_TRUE(loop().runUntil([&] { return peer.sessionCount() == 0; }, 5)) << "each session's DELETE arrives";
    EXPECT_TRUE(failures.empty());
}
