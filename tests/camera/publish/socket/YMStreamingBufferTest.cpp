#include <gtest/gtest.h>

#include <mutex>

#include "camera/publish/YMFrame.h"
#include "camera/publish/YMStreamingBuffer.h"
#include "tests/support/ManualClockTest.h"

namespace {

std::shared_ptr<YMFrame> audio(uint64_t timestamp) {
    auto frame = std::make_shared<YMAudioFrame>();
    frame->timestamp = timestamp;
    return frame;
}

std::shared_ptr<YMFrame> video(uint64_t timestamp, bool key, uint8_t tag = 0) {
    auto frame = std::make_shared<YMVideoFrame>();
    frame->timestamp = timestamp;
    frame->isKeyFrame = key;
    frame->data = {tag};
    return frame;
}

std::vector<uint64_t> timestamps(const std::vector<std::shared_ptr<YMFrame>>& frames) {
    std::vector<uint64_t> out;
    for (auto& frame : frames) out.push_back(frame->timestamp);
    return out;
}

class StateRecorder : public YMStreamingBufferDelegate {
public:
    void bufferState(YMStreamingBuffer*, uint64_t state) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
    }
    std::vector<uint64_t> all() {
        std::lock_guard lock(mutex);
        return states;
    }
    std::mutex mutex;
    std::vector<uint64_t> states;
};

class StreamingBufferTest : public ManualClockTest {
protected:
    std::shared_ptr<YMStreamingBuffer> buffer = YMStreamingBuffer::create();

    // Appends the frames, then five later ones so that all of them have left the reorder window.
    void appendThroughWindow(const std::vector<std::shared_ptr<YMFrame>>& frames, uint64_t after) {
        for (auto& frame : frames) buffer->appendObject(frame);
        for (uint64_t i = 0; i < 5; ++i) buffer->appendObject(audio(after + i));
    }
};

TEST_F(StreamingBufferTest, ReorderWindowHoldsFiveFramesAndReleasesTheEarliest) {
    for (uint64_t t : {10, 20, 30, 40, 50}) buffer->appendObject(audio(t));
    EXPECT_EQ(buffer->listCount(), 0u);
    EXPECT_EQ(buffer->popFirstObject(), nullptr);

    // A late frame with an earlier timestamp overtakes everything still in the window.
    buffer->appendObject(audio(5));
    EXPECT_EQ(timestamps(buffer->list()), (std::vector<uint64_t>{5}));
    buffer->appendObject(audio(60));
    EXPECT_EQ(timestamps(buffer->list()), (std::vector<uint64_t>{5, 10}));

    EXPECT_EQ(buffer->popFirstObject()->timestamp, 5u);
    EXPECT_EQ(buffer->listCount(), 1u);
}

TEST_F(StreamingBufferTest, PiecesOfOnePictureKeepTheirOrder) {
    // Three NAL units of one picture arrive around a sound frame stamped earlier.
    buffer->appendObject(video(100, true, 1));
    buffer->appendObject(video(100, true, 2));
    buffer->appendObject(audio(90));
    buffer->appendObject(video(100, true, 3));
    appendThroughWindow({}, 200);

    auto list = buffer->list();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0]->timestamp, 90u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(list[i]->data, (std::vector<uint8_t>{static_cast<uint8_t>(i)}));
}

TEST_F(StreamingBufferTest, RemoveAllEmptiesTheSendListButNotTheWindow) {
    appendThroughWindow({audio(1), audio(2)}, 10);
    ASSERT_EQ(buffer->listCount(), 2u);
    buffer->removeAllObject();
    EXPECT_EQ(buffer->listCount(), 0u);
    // The five frames the window held enter the send list with later appends.
    for (uint64_t t = 100; t < 105; ++t) buffer->appendObject(audio(t));
    EXPECT_EQ(timestamps(buffer->list()), (std::vector<uint64_t>{10, 11, 12, 13, 14}));
}

struct ExpiryCase {
    const char* name;
    // Builds the 600 frames that fill the send list.
    std::vector<std::shared_ptr<YMFrame>> (*fill)();
    int64_t expectedDropCount;  // added to lastDropFrames
    std::vector<uint64_t> expectedGone;  // timestamps of the frames that leave the send list
};

std::vector<std::shared_ptr<YMFrame>> groupsOfTwentyFourWithSound() {
    // key, non-key x 23, key, ... with a sound frame after every fourth picture.
    std::vector<std::shared_ptr<YMFrame>> frames;
    uint64_t t = 0;
    for (int picture = 0; frames.size() < 600; ++picture, ++t) {
        frames.push_back(video(t, picture % 24 == 0));
        if (picture % 4 == 3 && frames.size() < 600) frames.push_back(audio(t));
    }
    return frames;
}

std::vector<std::shared_ptr<YMFrame>> keyPicturesOfTwoUnitsWithSound() {
    std::vector<std::shared_ptr<YMFrame>> frames;
    for (uint64_t t = 0; frames.size() < 600; ++t) {
        frames.push_back(audio(t * 10));
        frames.push_back(video(t * 10 + 1, true));
        frames.push_back(video(t * 10 + 1, true));
    }
    return frames;
}

std::vector<std::shared_ptr<YMFrame>> soundOnly() {
    std::vector<std::shared_ptr<YMFrame>> frames;
    for (uint64_t t = 0; t < 600; ++t) frames.push_back(audio(t));
    return frames;
}

std::vector<uint64_t> range(uint64_t from, uint64_t to) {
    std::vector<uint64_t> values;
    for (uint64_t v = from; v <= to; ++v) values.push_back(v);
    return values;
}

void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }

class StreamingBufferExpiryTest : public StreamingBufferTest, public testing::WithParamInterface<ExpiryCase> {};

TEST_P(StreamingBufferExpiryTest, AFullSendListShedsItsOldestFrames) {
    const ExpiryCase& c = GetParam();
    auto frames = c.fill();
    ASSERT_EQ(frames.size(), 600u);
    appendThroughWindow(frames, 100000);
    ASSERT_EQ(buffer->listCount(), 600u);

    buffer->appendObject(audio(200000));  // moves one more frame in: expiry first

    EXPECT_EQ(buffer->lastDropFrames(), c.expectedDropCount);
    auto after = buffer->list();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back()->timestamp, 100000u);  // the frame that moved in
    // The survivors are the other frames, in their old order.
    std::vector<std::shared_ptr<YMFrame>> survivors(after.begin(), after.end() - 1);
    std::vector<uint64_t> gone;
    size_t at = 0;
    for (auto& frame : frames) {
        if (at < survivors.size() && survivors[at] == frame) {
            ++at;
        } else {
            gone.push_back(frame->timestamp);
        }
    }
    EXPECT_EQ(at, survivors.size());
    EXPECT_EQ(gone, c.expectedGone);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeCases, StreamingBufferExpiryTest,
    testing::Values(
        // The 23 non-key pictures of the oldest group go; its key picture and the sound stay.
        ExpiryCase{"NonKeyPicturesOfTheOldestGroup", groupsOfTwentyFourWithSound, 23, range(1, 23)},
        // No non-key pictures: the oldest key picture (both of its units) goes.
        ExpiryCase{"OldestKeyPicture", keyPicturesOfTwoUnitsWithSound, 2, {1, 1}},
        // A talk-back stream has nothing but sound: everything goes, and is not counted.
        ExpiryCase{"SoundOnly", soundOnly, 0, range(0, 599)}),
    [](const testing::TestParamInfo<ExpiryCase>& info) { return std::string(info.param.name); });

TEST(StreamingBufferStateTest, SamplesOfAPeriodGiveTheState) {
    struct Case {
        std::vector<uint64_t> samples;
        uint64_t state;
    } cases[] = {
        {{3, 4, 5, 6, 7}, 1u},
        {{0, 0, 0, 0, 0}, 2u},
        {{0, 1, 0, 0, 0}, 0u},
        {{5, 5, 5, 5, 5}, 0u},
        {{1, 2, 3, 4, 4}, 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(YMStreamingBuffer::stateForSamples(c.samples, 5), c.state) << testing::PrintToString(c.samples);
    }
}

TEST_F(StreamingBufferTest, TicksReportAnIdleThenAGrowingSendList) {
    auto recorder = std::make_shared<StateRecorder>();
    buffer->setDelegate(recorder);

    buffer->appendObject(audio(0));  // first tick at once: sample 0
    loop().advance(3.5);
    EXPECT_TRUE(recorder->all().empty());
    loop().advance(0.5);  // fifth sample, still nothing reached the send list
    EXPECT_EQ(recorder->all(), (std::vector<uint64_t>{2u}));

    uint64_t t = 1;
    for (int second = 0; second < 5; ++second) {
        for (int i = 0; i < 10; ++i) buffer->appendObject(audio(t++));
        loop().advance(1.0);
    }
    EXPECT_EQ(recorder->all(), (std::vector<uint64_t>{2u, 1u}));
}

}  // namespace
