// The capture's hand-over to a WHIP publisher: a real capture on the stepped synthetic camera and
// a WHIP session on the fake WebRTC stack. Every frame that passes the gate reaches the session,
// stamped with its presentation time; a frame the gate holds back reaches neither the publishing
// session nor the WHIP session.
#include <gtest/gtest.h>

#include <cmath>

#include "core/link/QZRtc.h"
#include "core/link/QZRtcSession.h"
#include "platform/base/Clock.h"
#include "platform/rtc/FakeStack.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;
using media::SyntheticVideoSource;

class CaptureWhipSinkTest : public CaptureTest {
protected:
    static constexpr const char* kWhip = "http://stream.zorvik.localhost:8889/live/ABCD2345/whip";

    void SetUp() override {
        CaptureTest::SetUp();
        QZRtc::installStack(stack);
        net::FakeTransport::ScriptedReply answer;
        answer.statusCode = 201;
        answer.body = rtc::FakeStack::answerFor(rtc::FakeStack::defaultOfferSdp(true));
        fake->respond("/live/ABCD2345/whip", answer);
        whip = QZRtc::qzWhipPublishVideoToURL(kWhip, 8, nullptr, [this](const std::string& reason) { failure = reason; });
        ASSERT_TRUE(whip);
    }

    void TearDown() override {
        if (whip) whip->stop();
        CaptureTest::TearDown();
    }

    std::vector<std::shared_ptr<const media::VideoFrame>> pushed() const { return stack->videoSources().back()->frames(); }

    // One picture taken a frame interval later; its capture time in nanoseconds.
    int64_t frameAtNextTick() {
        loop().advance(1.0 / 30);
        const auto at = static_cast<int64_t>(std::llround(base::Clock::now() * 1e9));
        frames(1);
        return at;
    }

    std::shared_ptr<rtc::FakeStack> stack = rtc::FakeStack::create();
    std::shared_ptr<QZRtcSession> whip;
    std::string failure;
};

TEST_F(CaptureWhipSinkTest, EveryPassedFrameReachesTheSinkWithItsPresentationTime) {
    startCapture();
    frames(2);
    EXPECT_TRUE(pushed().empty()) << "no sink set yet";

    capture->qzSetVideoWhipSink(whip);
    std::vector<int64_t> capturedAt;
    for (int i = 0; i < 5; ++i) capturedAt.push_back(frameAtNextTick());
    auto frames = pushed();
    ASSERT_EQ(frames.size(), 5u);
    ASSERT_EQ(delegate->count(), 7u);
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i]->nativeBuffer());
        EXPECT_EQ(frames[i]->width(), 640);
        EXPECT_EQ(frames[i]->height(), 480);
        EXPECT_NEAR(double(frames[i]->timeStampNs()), double(capturedAt[i]), 1.0) << "frame " << i;
        EXPECT_EQ(SyntheticVideoSource::lookOf(*frames[i]->nativeBuffer()), SyntheticVideoSource::Look::front);
    }
    EXPECT_NE(frames[0]->nativeBuffer(), frames[1]->nativeBuffer());

    capture->qzSetVideoWhipSink(nullptr);
    this->frames(3);
    EXPECT_EQ(pushed().size(), 5u) << "the sink removed, nothing more";
    EXPECT_EQ(failure, "");
}

TEST_F(CaptureWhipSinkTest, FramesHeldBackByTheGateReachNeitherSession) {
    startCapture();
    capture->qzSetVideoWhipSink(whip);
    frames(1);
    session()->captureVideoFrame();  // an old camera's frame still queued at the exchange
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    session()->deliverCaptured();
    frames(10);  // the new camera's first frames, inside the settling window
    EXPECT_EQ(delegate->count(), 1u);
    EXPECT_EQ(pushed().size(), 1u);

    loop().advance(1.0);
    frames(4);
    ASSERT_EQ(delegate->count(), 5u);
    auto frames = pushed();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(SyntheticVideoSource::lookOf(*frames[0]->nativeBuffer()), SyntheticVideoSource::Look::front);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(SyntheticVideoSource::lookOf(*frames[i]->nativeBuffer()), SyntheticVideoSource::Look::back) << i;
    }
}

}  // namespace
