#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "CodecTestDecoders.h"
#include "EncoderTestSupport.h"
#include "camera/publish/YMH264VideoEncoder.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/Config.h"
#include "platform/base/Paths.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/SyntheticMedia.h"
#include "tests/support/ManualClockTest.h"

namespace {

// Real pictures through real movie files in a temporary folder.
class FileBasedEncoderTest : public RealClockTest {
protected:
    void SetUp() override {
        RealClockTest::SetUp();
        base::Config::shared().set(base::ConfigKey::kDataRoot, base::Paths::temporary() + "/data");
        folder = base::Paths::temporary() + "/file-encoder-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
        auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(0);  // 360 x 640, 15 fps
        encoder = YMH264VideoEncoder::create(configuration, folder);
        encoder->setDelegate(delegate);
    }
    void TearDown() override {
        encoder.reset();
        std::filesystem::remove_all(folder);
        RealClockTest::TearDown();
    }

    void encodePicture() {
        auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, 360, 640);
        media::drawTestPattern(*buffer, pictures);
        encoder->encodeVideoData(buffer, timeOf(pictures));
        ++pictures;
    }
    static uint64_t timeOf(int64_t picture) { return 5000 + uint64_t(picture) * 66; }

    // Frames of distinct pictures received so far.
    size_t picturesOut() {
        std::set<uint64_t> times;
        for (const auto& frame : delegate->snapshot()) times.insert(frame->timestamp);
        return times.size();
    }

    bool waitForPictures(size_t count) {
        return loop().runUntil([&] { return picturesOut() >= count; }, 20);
    }

    std::string folder;
    std::shared_ptr<YMH264VideoEncoder> encoder;
    std::shared_ptr<CollectingVideoDelegate> delegate = std::make_shared<CollectingVideoDelegate>();
    int64_t pictures = 0;
};

TEST_F(FileBasedEncoderTest, PicturesComeBackAsLengthFreeNalUnitsWithCleanParameterSets) {
    for (int i = 0; i < 10; ++i) encodePicture();
    // The last picture's access unit stays open until the next one begins.
    ASSERT_TRUE(waitForPictures(9));
    auto frames = delegate->snapshot();
    ASSERT_FALSE(frames.empty());
    const auto& sps = frames.front()->sps;
    const auto& pps = frames.front()->pps;
    ASSERT_GE(sps.size(), 4u);
    ASSERT_FALSE(pps.empty());
    EXPECT_EQ(sps[0] & 0x1F, 7) << "no start code in front of the SPS";
    EXPECT_EQ(pps[0] & 0x1F, 8);
    EXPECT_EQ(sps[1], 100);  // High
    EXPECT_EQ(sps[3], 41);   // level 4.1

    EXPECT_TRUE(frames.front()->isKeyFrame);
    EXPECT_EQ(frames.front()->data[0] & 0x1F, 5);
    std::vector<uint64_t> times;
    TestDecoder decoder("h264", TestDecoder::avcC(sps, pps));
    for (const auto& frame : frames) {
        ASSERT_FALSE(frame->data.empty());
        EXPECT_NE(frame->data[0], 0) << "a NAL header, not a start code or length";
        EXPECT_EQ(frame->sps, sps);
        EXPECT_TRUE(decoder.decode(TestDecoder::lengthPrefixed({frame->data})));
        if (times.empty() || times.back() != frame->timestamp) times.push_back(frame->timestamp);
    }
    decoder.flush();
    EXPECT_EQ(decoder.framesDecoded(), static_cast<int>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], timeOf(int64_t(i)));
}

TEST_F(FileBasedEncoderTest, RateChangeMovesToTheNextCaptureFileInRotation) {
    encodePicture();
    encodePicture();
    ASSERT_TRUE(waitForPictures(1));
    const auto& avEncoder = encoder->encoder();
    for (int swap = 1; swap <= 5; ++swap) {
        const int before = avEncoder->currentFile();
        const std::string oldFile = avEncoder->captureFilePath(before);
        encoder->setVideoBitRate(300000 + swap * 10000);
        encodePicture();
        EXPECT_EQ(avEncoder->currentFile(), before % 5 + 1);
        // The old file is read to its end, then deleted; reading moves to the new one. Only once
        // pictures of the new file come out is it followed, and only then can a rate change move on:
        // the old file's tail alone says nothing about that.
        encodePicture();
        ASSERT_TRUE(loop().runUntil([&] { return !std::filesystem::exists(oldFile); }, 20)) << swap;
        encodePicture();
        ASSERT_TRUE(waitForPictures(size_t(pictures) - 1)) << swap;
    }
    EXPECT_EQ(avEncoder->currentFile(), 1) << "the sixth file reuses the first name";
    encodePicture();
    ASSERT_TRUE(waitForPictures(size_t(pictures) - 1));
    // Every picture but the still open last one came out once, in order, with its own time.
    std::vector<uint64_t> times;
    for (const auto& frame : delegate->snapshot()) {
        if (times.empty() || times.back() != frame->timestamp) times.push_back(frame->timestamp);
    }
    ASSERT_EQ(times.size(), size_t(pictures) - 1);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], timeOf(int64_t(i)));
}

// Rate changes one after another, each taken as soon as the encoder can: a change that comes
// before the new capture file was first read loses none of the pictures that file took.
TEST_F(FileBasedEncoderTest, RateChangesInQuickSuccessionLoseNoPictureTheFilesTook) {
    const auto& avEncoder = encoder->encoder();
    std::vector<uint64_t> taken;
    auto encodeAndKeepIfTaken = [&] {
        auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, 360, 640);
        media::drawTestPattern(*buffer, pictures);
        const auto time = timeOf(pictures++);
        if (avEncoder->encodeFrame(media::SampleBuffer::withPixelBuffer(buffer, media::Time::make(int64_t(time), 1000),
                                                                         media::Time::make(1, 15)))) {
            taken.push_back(time);
        }
    };
    encodeAndKeepIfTaken();
    encodeAndKeepIfTaken();
    ASSERT_TRUE(waitForPictures(1));
    for (int change = 1; change <= 30; ++change) {
        encoder->setVideoBitRate(300000 + change * 10000);
        encodeAndKeepIfTaken();
    }
    // The last picture taken stays open until the next one begins.
    ASSERT_GE(taken.size(), 2u);
    taken.pop_back();
    // Every change taken finishes one file and opens the next: slow on a loaded machine.
    ASSERT_TRUE(loop().runUntil([&] { return picturesOut() >= taken.size(); }, 90))
        << picturesOut() << " of " << taken.size();
    std::vector<uint64_t> times;
    for (const auto& frame : delegate->snapshot()) {
        if (times.empty() || times.back() != frame->timestamp) times.push_back(frame->timestamp);
    }
    EXPECT_EQ(times, taken);
}

}  // namespace
