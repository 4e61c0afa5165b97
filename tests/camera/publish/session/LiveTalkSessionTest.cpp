// The monitor's talk session over the live session's fake parts: what it publishes, and that its
// live state and first sound reach the monitor under the talk session's own name.
#include <gtest/gtest.h>

#include "SessionFakes.h"
#include "camera/publish/YMLiveStreamInfo.h"
#include "camera/publish/LiveTalkSession.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Microphone fake that counts restarts and, on speak(), hands its delegate 4096 zero bytes stamped
// with the current media clock; the delegate is held weakly, so speak() does nothing once the
// session that set it is gone.
class TalkMicrophone : public AudioCapturing {
public:
    void setDelegate(std::weak_ptr<YMAudioCaptureDelegate> value) override { delegate = std::move(value); }
    bool running() const override { return isRunning; }
    void setRunning(bool value) override { isRunning = value; }
    void qzRestartUnit() override { ++restarts; }
    void speak() {
        static const std::vector<uint8_t> pcm(4096, 0);
        if (auto d = delegate.lock()) d->audioData(this, pcm, base::Clock::mediaMillis());
    }

    std::weak_ptr<YMAudioCaptureDelegate> delegate;
    bool isRunning = false;
    int restarts = 0;
};

class TalkStates : public TalkSessionDelegate {
public:
    // Keeps the sender with each state, so the test can check that reports name the talk session
    // itself.
    void liveStateDidChange(TalkSession* session, uint64_t state) override { heard.emplace_back(session, state); }
    std::vector<std::pair<TalkSession*, uint64_t>> heard;
};

class TalkSessionTest : public ManualClockTest {
protected:
    void SetUp() override {
        ManualClockTest::SetUp();
        auto factories = parts.factories();
        // Each capture the talk session asks for replaces `microphone` and logs its
        // level-detection flag, so the test sees the latest capture and every flag that was asked
        // for.
        factories.audioCapture = [this](const auto&, bool levelDetection) {
            levelDetections.push_back(levelDetection);
            microphone = std::make_shared<TalkMicrophone>();
            return microphone;
        };
        // The shared socket factory is wrapped rather than replaced, so parts.sockets still
        // collects the socket while `addresses` records the URL it was made for.
        const auto makeSocket = factories.socket;
        factories.socket = [this, makeSocket](const std::shared_ptr<YMLiveStreamInfo>& info, int64_t interval,
                                              int64_t count) {
            addresses.push_back(info->url);
            return makeSocket(info, interval, count);
        };
        talk = LiveTalkSession::create(factories);
        talk->setDelegate(states);
        // Keyed on `this` so TearDown can remove it before `talk` is reset; `n.object` is kept to
        // check which sender posted the first sound.
        base::NotificationCenter::defaultCenter().addObserver(
            this, TalkSession::kFirstAudioFrameNotification, nullptr, nullptr,
            [this](const base::Notification& n) { firstSounds.push_back(n.object); });
    }

    void TearDown() override {
        base::NotificationCenter::defaultCenter().removeObserver(this);
        talk.reset();
        ManualClockTest::TearDown();
    }

    SessionParts parts;
    std::shared_ptr<TalkMicrophone> microphone;
    std::vector<bool> levelDetections;
    std::vector<std::string> addresses;
    std::shared_ptr<TalkStates> states = std::make_shared<TalkStates>();
    std::vector<const void*> firstSounds;
    std::shared_ptr<LiveTalkSession> talk;
};

TEST_F(TalkSessionTest, PublishesTheMicrophoneAndSpeaksForItself) {
    const std::string address = "rtmp://stream.zorvik.localhost/live/ABCD2345_talk";
    talk->startLive(address);
    talk->setRunning(true);
    ASSERT_EQ(parts.sockets.size(), 1u);
    EXPECT_EQ(addresses, (std::vector<std::string>{address}));
    // States 1 and 2 go in through the fake socket; the delegate is checked only after
    // runUntilIdle, so the relays may pass through the run loop.
    parts.sockets[0]->report(1);
    parts.sockets[0]->report(2);
    loop().runUntilIdle();
    const TalkSession* self = talk.get();
    ASSERT_EQ(states->heard.size(), 2u);
    // const_cast only because the recorded pair holds a non-const TalkSession*.
    EXPECT_EQ(states->heard[0], std::make_pair(const_cast<TalkSession*>(self), uint64_t{1}));
    EXPECT_EQ(states->heard[1], std::make_pair(const_cast<TalkSession*>(self), uint64_t{2}));

    // Only the microphone, and no sound-level detection on the monitor.
    ASSERT_TRUE(microphone);
    EXPECT_EQ(levelDetections, (std::vector<bool>{false}));
    EXPECT_TRUE(parts.videoCaptures.empty());

    microphone->speak();
    ASSERT_EQ(parts.audioEncoders.size(), 1u);
    // Two encoded sound frames, yet exactly one first-sound notification is expected, and it
    // carries the talk session as its object.
    parts.audioEncoders[0]->emit(1000);
    parts.audioEncoders[0]->emit(1023);
    loop().runUntilIdle();
    EXPECT_EQ(firstSounds, (std::vector<const void*>{self}));

    // The restart is expected to reach the microphone's qzRestartUnit exactly once.
    talk->qzRestartAudioCapture();
    EXPECT_EQ(microphone->restarts, 1);
}

}  // namespace
