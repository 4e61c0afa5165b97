/*
 * Checks the H.264 compression session and the AAC converter through their outputs. Each session
 * test builds a session whose callback appends one Output per encoded picture under the fixture's
 * mutex. It then feeds pictures through encode() or encodeFrame() and calls completeFrames() so
 * that every picture has come out before the outputs are read. The H.264 checks cover key pictures
 * by count and by duration, NAL framing, parameter sets, scaling, refused settings and
 * invalidation. The AAC checks cover priming, one packet per 1024-sample frame, and draining at
 * end of input.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/media/AudioConverter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/media/VideoCompressionSession.h"

namespace {

using media::PixelBuffer;
using media::PixelFormat;
using media::SampleBuffer;

// One callback's result; refcon holds the std::any given to encodeFrame, here the picture's index,
// so key pictures can be named.
struct Output {
    media::Status status;
    std::any refcon;
    std::shared_ptr<SampleBuffer> sample;
    // True when the callback ran on the thread that called makeSession, the thread that calls
    // encodeFrame in these tests.
    bool onCallerThread;
};

class X264SessionTest : public testing::Test {
protected:
    // The callback appends under the mutex because nothing here rules out its running on an
    // encoder thread.
    std::shared_ptr<media::VideoCompressionSession> makeSession(int width, int height) {
        media::CompressionSessionParams params;
        params.width = width;
        params.height = height;
        const auto caller = std::this_thread::get_id();
        return media::VideoCompressionSession::create(
            params, [this, caller](media::Status status, const std::any& refcon, std::shared_ptr<SampleBuffer> sample) {
                std::lock_guard lock(mutex);
                outputs.push_back({status, refcon, std::move(sample), std::this_thread::get_id() == caller});
            });
    }

    // forceKey goes in the frame options and asks for a key picture at this index; the picture
    // carries a test pattern for that index.
    void encode(media::VideoCompressionSession& session, PixelFormat format, int width, int height, int64_t index,
                bool forceKey = false) {
        auto picture = PixelBuffer::create(format, width, height);
        media::drawTestPattern(*picture, index);
        ASSERT_EQ(session.encodeFrame(picture, media::Time::make(index, 30), media::Time::make(1, 30), {forceKey},
                                      std::any(index)),
                  media::kStatusOk);
    }

    std::mutex mutex;
    std::vector<Output> outputs;
};

TEST_F(X264SessionTest, KeyFramesOnlyFirstAndWhereAsked) {
    auto session = makeSession(320, 240);
    ASSERT_TRUE(session);
    session->setExpectedFrameRate(30);
    session->setAverageBitRate(500000);
    session->setMaxKeyFrameInterval(60);
    ASSERT_EQ(session->prepareToEncodeFrames(), media::kStatusOk);
    // Pictures 1 to 10, with a key picture asked for at 7; the 60-picture interval is never
    // reached.
    for (int64_t i = 1; i <= 10; ++i) encode(*session, PixelFormat::BGRA, 320, 240, i, i == 7);
    session->completeFrames(media::Time::invalid());

    ASSERT_EQ(outputs.size(), 10u);
    std::vector<int64_t> keys;
    for (const auto& output : outputs) {
        EXPECT_EQ(output.status, media::kStatusOk);
        EXPECT_TRUE(output.onCallerThread) << "handed over without a thread hop";
        ASSERT_TRUE(output.sample);
        if (output.sample->isSync()) keys.push_back(std::any_cast<int64_t>(output.refcon));
        // Length-prefixed NAL units that exactly fill the sample, one slice per picture.
        const auto& data = output.sample->dataBuffer();
        size_t offset = 0;
        int slices = 0;
        // Each unit is a 4-byte big-endian length and then its bytes: a prefix of 00 00 01 2C
        // gives 300, so the next unit starts 304 bytes on. Fewer than 4 bytes left ends the loop.
        while (offset + 4 <= data.size()) {
            size_t length = (size_t(data[offset]) << 24) | (size_t(data[offset + 1]) << 16) |
                            (size_t(data[offset + 2]) << 8) | data[offset + 3];
            // The low 5 bits of the first byte after the prefix are the H.264 NAL unit type; 1 and
            // 5 are slices, the latter an IDR slice.
            int type = data[offset + 4] & 0x1F;
            if (type == 1 || type == 5) ++slices;
            offset += 4 + length;
        }
        // Only lengths that tile the buffer exactly leave offset at its size.
        EXPECT_EQ(offset, data.size());
        EXPECT_EQ(slices, 1);
    }
    EXPECT_EQ(keys, (std::vector<int64_t>{1, 7}));
    // The format description holds the SPS at index 0 and the PPS at index 1; their types are 7
    // and 8.
    auto sps = outputs[0].sample->formatDescription()->h264ParameterSetAtIndex(0);
    auto pps = outputs[0].sample->formatDescription()->h264ParameterSetAtIndex(1);
    ASSERT_TRUE(sps && pps);
    EXPECT_EQ((*sps)[0] & 0x1F, 7);
    EXPECT_EQ((*sps)[1], 100);  // High
    EXPECT_EQ((*sps)[3], 40);   // level 4.0
    EXPECT_EQ((*pps)[0] & 0x1F, 8);
}

// A camera set for 30 pictures a second and a key picture every 60 pictures or 2 s, delivering
// only two a second: the 2 s still hold.
TEST_F(X264SessionTest, KeyFramesKeepTheirDurationWhenPicturesComeSlowerThanExpected) {
    auto session = makeSession(320, 240);
    ASSERT_TRUE(session);
    session->setExpectedFrameRate(30);
    session->setAverageBitRate(500000);
    session->setMaxKeyFrameInterval(60);
    session->setMaxKeyFrameIntervalDuration(2);
    ASSERT_EQ(session->prepareToEncodeFrames(), media::kStatusOk);
    // Times are i/2 s, so picture 4 is at 2 s and picture 8 at 4 s; those become keys, well before
    // the 60-picture limit.
    for (int64_t i = 0; i < 10; ++i) {
        auto picture = PixelBuffer::create(PixelFormat::BGRA, 320, 240);
        media::drawTestPattern(*picture, i);
        ASSERT_EQ(session->encodeFrame(picture, media::Time::make(i, 2), media::Time::make(1, 2), {false}, std::any(i)),
                  media::kStatusOk);
    }
    session->completeFrames(media::Time::invalid());

    ASSERT_EQ(outputs.size(), 10u);
    std::vector<int64_t> keys;
    for (const auto& output : outputs) {
        if (output.sample && output.sample->isSync()) keys.push_back(std::any_cast<int64_t>(output.refcon));
    }
    EXPECT_EQ(keys, (std::vector<int64_t>{0, 4, 8}));
}

TEST_F(X264SessionTest, ScalesPicturesOfAnotherSizeAndRefusesChangesAfterOpening) {
    auto session = makeSession(160, 120);
    ASSERT_TRUE(session);
    // A 320 x 240 NV12 picture goes into a 160 x 120 session and must still come out encoded.
    encode(*session, PixelFormat::NV12, 320, 240, 1);
    // After the first picture the profile and level can no longer change, while the bit rate still
    // can.
    EXPECT_EQ(session->setProfileLevel(media::H264ProfileLevel::main31), media::kStatusParameterError);
    EXPECT_EQ(session->setAverageBitRate(300000), media::kStatusOk);
    session->completeFrames(media::Time::invalid());
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_FALSE(outputs[0].sample->dataBuffer().empty());
}

// The output runs on the encoding thread, outside the session's lock: a callback may end its own
// session without waiting for itself, and nothing is delivered after that.
TEST_F(X264SessionTest, AnOutputCallbackMayInvalidateItsOwnSession) {
    std::shared_ptr<media::VideoCompressionSession> session;
    int delivered = 0;
    // delivered and session are captured by reference, so the callback can invalidate the session
    // it belongs to.
    session = media::VideoCompressionSession::create({160, 120}, [&](media::Status, const std::any&, auto) {
        ++delivered;
        session->invalidate();
    });
    ASSERT_TRUE(session);
    auto picture = PixelBuffer::create(PixelFormat::NV12, 160, 120);
    EXPECT_EQ(session->encodeFrame(picture, media::Time::make(0, 30), media::Time::make(1, 30), {}, {}),
              media::kStatusOk);
    // The output has come by the time encodeFrame returns, so the count can be checked at once.
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(session->encodeFrame(picture, media::Time::make(1, 30), media::Time::make(1, 30), {}, {}),
              media::kStatusInvalidSession);
    EXPECT_EQ(delivered, 1);
}

TEST_F(X264SessionTest, InvalidatedSessionRefusesAndStaysQuiet) {
    auto session = makeSession(160, 120);
    session->invalidate();
    auto picture = PixelBuffer::create(PixelFormat::BGRA, 160, 120);
    EXPECT_EQ(session->encodeFrame(picture, media::Time::make(1, 30), media::Time::make(1, 30), {}, {}),
              media::kStatusInvalidSession);
    EXPECT_TRUE(outputs.empty());
    // Empty parameters and an odd width of 161 both give no session.
    EXPECT_FALSE(media::VideoCompressionSession::create({}, [](auto, auto&, auto) {}));
    EXPECT_FALSE(media::VideoCompressionSession::create({161, 120}, [](auto, auto&, auto) {}));
}

TEST(AacConverterTest, PrimesOnTheFirstFrameThenGivesOnePacketPerFrame) {
    auto converter = media::AudioConverter::createAacEncoder({44100, 2});
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->setEncodeBitRate(96000), media::kStatusOk);
    EXPECT_EQ(converter->encodeBitRate(), 96000u);
    auto cookie = converter->magicCookie();
    ASSERT_GE(cookie.size(), 2u);
    EXPECT_EQ(cookie[0], 0x12);
    EXPECT_EQ(cookie[1], 0x10);

    std::vector<int> packetsPerChunk;
    for (int chunk = 0; chunk < 4; ++chunk) {
        auto pcm = media::makeTone(chunk * 1024, 1024, 2, 44100, 440);
        bool given = false;
        // Gives the chunk on the first call; later calls return 1, a status other than kStatusOk,
        // with no packets, so each fillComplexBuffer sees just this chunk.
        auto input = [&](uint32_t& packets, media::ConverterBuffer& buffer) -> media::Status {
            if (given) {
                packets = 0;
                return 1;
            }
            given = true;
            buffer.data = pcm.data();
            // Two bytes for each element of pcm.
            buffer.byteSize = pcm.size() * 2;
            packets = 1024;
            return media::kStatusOk;
        };
        uint32_t packets = 1;
        std::vector<uint8_t> output(4096);
        size_t bytes = output.size();
        converter->fillComplexBuffer(input, packets, output.data(), bytes);
        packetsPerChunk.push_back(static_cast<int>(packets));
        if (packets) {
            EXPECT_GT(bytes, 0u);
        }
    }
    // The first chunk only primes the encoder and yields no packet; each later 1024-sample chunk
    // yields one.
    EXPECT_EQ(packetsPerChunk, (std::vector<int>{0, 1, 1, 1}));
    // The rate is fixed once samples went in.
    EXPECT_EQ(converter->setEncodeBitRate(64000), media::kStatusConverterBadProperty);
}

TEST(AacConverterTest, EndOfInputDrainsTheEncoder) {
    auto converter = media::AudioConverter::createAacEncoder({48000, 1});
    ASSERT_TRUE(converter);
    auto pcm = media::makeTone(0, 1500, 1, 48000, 1000);
    size_t offset = 0;
    auto input = [&](uint32_t& packets, media::ConverterBuffer& buffer) -> media::Status {
        buffer.data = pcm.data() + offset;
        buffer.byteSize = (pcm.size() - offset) * 2;
        // Hands over everything left, then moves offset to the end so the next call gives zero
        // packets, which ends the input and drains the encoder.
        packets = static_cast<uint32_t>(pcm.size() - offset);
        offset = pcm.size();
        return media::kStatusOk;
    };
    // Up to 8 packets may be asked for; sizes receives one byte count per packet returned.
    uint32_t packets = 8;
    std::vector<uint8_t> output(8192);
    size_t bytes = output.size();
    std::vector<size_t> sizes;
    EXPECT_EQ(converter->fillComplexBuffer(input, packets, output.data(), bytes, &sizes), media::kStatusOk);
    // 1500 samples: one whole frame, a short last one, and the priming frame drained at the end.
    EXPECT_EQ(packets, 3u);
    EXPECT_EQ(sizes.size(), 3u);
    // Zero channels gives no converter.
    EXPECT_FALSE(media::AudioConverter::createAacEncoder({44100, 0}));
}

}  // namespace
