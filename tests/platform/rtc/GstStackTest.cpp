// The GStreamer stack's peer connections against GStreamer's own threads: a callback that runs
// while the last owner lets go keeps the connection alive, and the connection is freed on the main
// thread, never on GStreamer's (closing there would wait for the thread itself).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/media/PixelBuffer.h"
#include "platform/rtc/GstStack.h"
#include "platform/rtc/MediaSources.h"
#include "platform/rtc/MediaStreamTrack.h"
#include "platform/rtc/PeerConnectionFactory.h"
#include "platform/rtc/Stack.h"
#include "platform/media/VideoFrame.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/ResidentMemory.h"

namespace {

class GstStackTest : public RealClockTest {};

// Holds the first gathering report on the GStreamer thread until released, then reads the
// connection it was given.
class HoldingDelegate : public rtc::PeerConnectionDelegate {
public:
    void iceGatheringStateChanged(rtc::PeerConnection& pc, rtc::IceGatheringState) override {
        std::unique_lock lock(mutex_);
        if (entered_) return;
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        readBack_ = pc.iceGatheringState();
        finished_ = true;
        changed_.notify_all();
    }

    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_; });
    }
    bool releaseAndWait() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return finished_; });
    }
    std::optional<rtc::IceGatheringState> readBack() {
        std::lock_guard lock(mutex_);
        return readBack_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
    bool finished_ = false;
    std::optional<rtc::IceGatheringState> readBack_;
};

}  // namespace

TEST_F(GstStackTest, ACallbackInFlightKeepsItsConnectionAndTheMainThreadFreesIt) {
    auto stack = rtc::GstStack::create(rtc::IceScope::loopback);
    ASSERT_TRUE(stack) << "GStreamer's WebRTC elements are missing";
    auto delegate = std::make_shared<HoldingDelegate>();
    auto pc = stack->factory()->peerConnection({}, {}, delegate);
    ASSERT_TRUE(pc);
    pc->addTransceiver(rtc::MediaKind::audio, {rtc::TransceiverDirection::recvOnly, {"qz_stream0"}});

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<rtc::SessionDescription> offer;
    bool offered = false;
    pc->offer({}, [&](const std::optional<rtc::SessionDescription>& made, const std::optional<std::string>&) {
        std::lock_guard lock(mutex);
        offer = made;
        offered = true;
        answered.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(20), [&] { return offered; }));
    }
    ASSERT_TRUE(offer);
    pc->setLocalDescription(*offer, [](const std::optional<std::string>&) {});  // gathering starts
    ASSERT_TRUE(delegate->waitEntered());

    std::weak_ptr<rtc::PeerConnection> weak = pc;
    pc.reset();
    EXPECT_FALSE(weak.expired()) << "the running callback holds its connection";
    ASSERT_TRUE(delegate->releaseAndWait());
    EXPECT_TRUE(delegate->readBack()) << "and may still use it";
    EXPECT_FALSE(weak.expired()) << "the last hold is let go on the main thread";
    EXPECT_TRUE(loop().runUntil([&] { return weak.expired(); }, 10));
}

// Before the offer and answer, webrtcbin holds the sending branch still: pictures pushed then
// (or while the encoder falls behind) wait in the branch's queue, which keeps only the newest few.
TEST_F(GstStackTest, AStalledVideoBranchKeepsOnlyTheNewestPictures) {
    auto stack = rtc::GstStack::create(rtc::IceScope::loopback);
    ASSERT_TRUE(stack) << "GStreamer's WebRTC elements are missing";
    auto factory = stack->factory();
    auto pc = factory->peerConnection({}, {}, {});
    ASSERT_TRUE(pc);
    auto source = factory->videoSource();
    auto capturer = std::make_shared<rtc::VideoCapturer>(source);
    ASSERT_TRUE(pc->addTransceiver(factory->videoTrack(source, "qz_video0"), {rtc::TransceiverDirection::sendOnly, {"qz_stream0"}}));

    const double before = residentMiB();
    // A picture of its own each time, as a camera's are: the branch holds the pictures it keeps.
    for (int i = 0; i < 100; ++i) {
        auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 1280, 720);  // 3.5 MiB
        source->didCaptureVideoFrame(*capturer, std::make_shared<media::VideoFrame>(picture, 0, i));
    }
    // Held whole, 100 pictures are 350 MiB; the branch's newest few beside the converter's and the
    // encoder's own pictures stay far below that, by how much depends on the machine's load.
    EXPECT_LT(residentMiB() - before, 100) << "100 pictures are 350 MiB";
    pc->close();
}

TEST_F(GstStackTest, AnAnswerGStreamerCannotReadIsRefusedAsUnreadable) {
    auto stack = rtc::GstStack::create(rtc::IceScope::loopback);
    ASSERT_TRUE(stack) << "GStreamer's WebRTC elements are missing";
    auto pc = stack->factory()->peerConnection({}, {}, std::make_shared<rtc::PeerConnectionDelegate>());
    ASSERT_TRUE(pc);
    pc->addTransceiver(rtc::MediaKind::video, {rtc::TransceiverDirection::recvOnly, {"qz_stream0"}});

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<std::optional<std::string>> error;
    pc->setRemoteDescription({rtc::SdpType::answer, ""}, [&](const std::optional<std::string>& failure) {
        std::lock_guard lock(mutex);
        error = failure;
        answered.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(20), [&] { return error.has_value(); }));
    EXPECT_EQ(*error, std::optional<std::string>("unreadable SDP"));
}
