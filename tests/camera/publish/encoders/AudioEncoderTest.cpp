#include <gtest/gtest.h>

#include "EncoderTestSupport.h"
#include "FakeCodecs.h"
#include "camera/publish/YMHardwareAudioEncoder.h"
#include "camera/publish/YMLiveAudioConfiguration.h"

namespace {

class AudioEncoderTest : public EncoderTest {
protected:
    void SetUp() override {
        EncoderTest::SetUp();
        encoder = YMHardwareAudioEncoder::create(configuration, [this](const media::AacConverterParams& params) {
            ++converterAttempts;
            requested = params;
            return failCreation ? nullptr : converter;
        });
        encoder->setDelegate(delegate);
    }

    void encode(size_t bytes, uint64_t timestamp) {
        std::vector<uint8_t> block(bytes);
        for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<uint8_t>(counter++ % 251);
        encoder->encodeAudioData(block, timestamp);
    }

    std::vector<uint64_t> timestamps() const {
        std::vector<uint64_t> result;
        for (const auto& frame : delegate->frames) result.push_back(frame->timestamp);
        return result;
    }

    std::shared_ptr<YMLiveAudioConfiguration> configuration = YMLiveAudioConfiguration::defaultConfiguration();
    std::shared_ptr<FakeAudioConverter> converter = std::make_shared<FakeAudioConverter>();
    std::shared_ptr<CollectingAudioDelegate> delegate = std::make_shared<CollectingAudioDelegate>();
    std::shared_ptr<YMHardwareAudioEncoder> encoder;
    media::AacConverterParams requested;
    int converterAttempts = 0;
    bool failCreation = false;
    size_t counter = 0;
};

TEST_F(AudioEncoderTest, ConverterIsMadeOnceForTheStreamWithItsBitRate) {
    encode(100, 1);
    encode(100, 2);
    EXPECT_EQ(converterAttempts, 1);
    EXPECT_EQ(requested.sampleRate, 44100);
    EXPECT_EQ(requested.channels, 2);
    EXPECT_EQ(converter->bitRate, 128000u);
}

TEST_F(AudioEncoderTest, SmallBlocksMakeAFrameOnEveryFourthCallWithItsFirstBlocksTime) {
    for (uint64_t call = 1; call <= 8; ++call) encode(1024, call * 10);
    EXPECT_EQ(timestamps(), (std::vector<uint64_t>{10, 50}));
    EXPECT_EQ(encoder->leftLength(), 0u);
}

TEST_F(AudioEncoderTest, LargeBlockMakesWholeChunksAndKeepsTheRest) {
    encode(10000, 77);
    // The second frame follows the first by its 1024 samples (23.2 ms at 44100 Hz).
    EXPECT_EQ(timestamps(), (std::vector<uint64_t>{77, 100}));
    EXPECT_EQ(encoder->leftLength(), 1808u);
    // The chunks are the block's bytes in order, and the rest leads the next chunk.
    ASSERT_EQ(converter->pulls.size(), 2u);
    EXPECT_EQ(converter->pulls[1].front(), 4096 % 251);
    encode(4096 - 1808, 78);
    ASSERT_EQ(converter->pulls.size(), 3u);
    EXPECT_EQ(converter->pulls[2].front(), 8192 % 251);
    EXPECT_EQ(converter->pulls[2].size(), 4096u);
    EXPECT_EQ(encoder->leftLength(), 0u);
}

// Each block comes with the capture time of its first sample; a frame is stamped with the time of
// its own first sample, whether that came with this call or an earlier one. When the calls come
// (late, in a burst) plays no part, and a gap in the capture stays a gap.
TEST_F(AudioEncoderTest, FramesCarryTheCaptureTimeOfTheirFirstSample) {
    const struct {
        size_t bytes;
        uint64_t capturedMs;
        std::vector<uint64_t> times;
    } calls[] = {
        {3 * 4096, 1000, {1000, 1023, 1046}},  // 1000, 1023.2, 1046.4
        {1024, 1069, {}},                       // a quarter frame is held
        {4096, 1075, {1069}},                   // led by the held samples: their time
        {3072, 1092, {1092}},                   // the rest of the last block, 1075 + 3072 bytes' 17.4 ms
        {4096, 1115, {1115}},
        {4096, 2000, {2000}},                   // the capture lost 0.9 s
        {2048, 2023, {}},
        {2048, 2035, {2023}},
    };
    std::vector<uint64_t> expected;
    for (const auto& call : calls) {
        encode(call.bytes, call.capturedMs);
        expected.insert(expected.end(), call.times.begin(), call.times.end());
        EXPECT_EQ(timestamps(), expected) << call.capturedMs;
    }
}

TEST_F(AudioEncoderTest, FramesCarryTheRawAacAndTheConfigurationsAsc) {
    converter->packetBytes = 371;
    encode(4096, 5);
    ASSERT_EQ(delegate->frames.size(), 1u);
    EXPECT_EQ(delegate->frames[0]->data.size(), 371u);
    EXPECT_EQ(delegate->frames[0]->audioInfo, (std::vector<uint8_t>{0x12, 0x10}));
}

TEST_F(AudioEncoderTest, ChunkIsHandedOverOnceEvenWhenTheConverterAsksAgain) {
    converter->pullsPerCall = 2;  // a priming converter wants a second chunk
    encode(4096, 1);
    ASSERT_EQ(converter->pulls.size(), 1u);
    EXPECT_EQ(converter->pulls[0].size(), 4096u);
    EXPECT_TRUE(delegate->frames.empty());
}

TEST_F(AudioEncoderTest, NoFrameForEmptyOrRefusedOutput) {
    converter->packetBytes = 0;
    encode(4096, 1);
    EXPECT_TRUE(delegate->frames.empty());
    converter->packetBytes = 50;
    converter->fillStatus = -1;
    encode(4096, 2);
    EXPECT_TRUE(delegate->frames.empty());
    converter->fillStatus = media::kStatusOk;
    encode(4096, 3);
    EXPECT_EQ(timestamps(), (std::vector<uint64_t>{3}));
}

TEST_F(AudioEncoderTest, WithoutAConverterNothingComesOutAndTheNextBlockTriesAgain) {
    failCreation = true;
    encode(5000, 1);
    EXPECT_TRUE(delegate->frames.empty());
    EXPECT_EQ(encoder->leftLength(), 904u);
    failCreation = false;
    encode(4096, 2);
    EXPECT_EQ(converterAttempts, 2);
    // Led by the 904 bytes held from the first block, captured a frame (23.2 ms) after its start.
    EXPECT_EQ(timestamps(), (std::vector<uint64_t>{24}));
}

TEST_F(AudioEncoderTest, RefusedBitRateIsIgnored) {
    converter->bitRateStatus = media::kStatusConverterBadProperty;
    encode(4096, 1);
    EXPECT_EQ(delegate->frames.size(), 1u);
}

TEST_F(AudioEncoderTest, DroppedDelegateIsNotCalled) {
    delegate.reset();
    encode(4096, 1);  // must not touch the gone receiver
    EXPECT_EQ(converter->pulls.size(), 1u);
}

TEST_F(AudioEncoderTest, AdtsHeaders) {
    struct Case {
        uint64_t sampleRate, channels, length;
        std::vector<uint8_t> header;
    };
    const Case cases[] = {
        {44100, 2, 371, {0xFF, 0xF9, 0x50, 0x80, 0x2F, 0x5F, 0xFC}},
        {48000, 1, 200, {0xFF, 0xF9, 0x4C, 0x40, 0x19, 0xFF, 0xFC}},
        {16000, 2, 8184, {0xFF, 0xF9, 0x60, 0x83, 0xFF, 0xFF, 0xFC}},  // L = 8191: top bits in byte 3
    };
    for (const Case& c : cases) {
        configuration->setAudioSampleRate(c.sampleRate);
        EXPECT_EQ(encoder->adtsData(c.channels, c.length), c.header) << c.sampleRate;
    }
}

TEST_F(AudioEncoderTest, DumpWritesAdtsFramedAacWhenSwitchedOn) {
    converter->packetBytes = 10;
    encoder->dumpFile().setEnabled(true);
    encode(4096, 1);
    std::FILE* file = std::fopen(encoder->dumpFile().path().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint8_t bytes[32];
    size_t read = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    ASSERT_EQ(read, 17u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[4], 17 >> 3);
}

}  // namespace
