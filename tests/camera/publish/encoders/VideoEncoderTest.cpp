/*
 * Drives the hardware video encoder against fake compression sessions: the factory keeps each
 * session the encoder creates, so tests read back the properties it was set up with, the pictures
 * handed to it and whether it was completed and invalidated, and push samples into the encoder's
 * output callback through emit. Application activity is simulated by posting the resign and
 * become-active notifications, and the last test checks the permissions of the dump files both
 * encoders create.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EncoderTestSupport.h"
#include "FakeCodecs.h"
#include "camera/publish/YMHardwareAudioEncoder.h"
#include "camera/publish/YMHardwareVideoEncoder.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Application.h"

namespace {

// Payloads of the emitted samples; the frames that come out are compared against them byte for
// byte.
const std::vector<uint8_t> kSei{0x06, 0x05, 0x01, 0x80};
const std::vector<uint8_t> kIdr{0x65, 0x88, 0x84, 0x00, 0x33};
const std::vector<uint8_t> kSlice{0x41, 0x9A, 0x02};

class VideoEncoderTest : public EncoderTest {
protected:
    void SetUp() override {
        EncoderTest::SetUp();
        // Quality 9 with 4 is the configuration whose settings the first test pins down: 1280 x
        // 720, 30 fps, 1.4 Mbit/s.
        makeEncoder(YMLiveVideoConfiguration::defaultConfigurationForQuality(9, 4));
    }

    void makeEncoder(std::shared_ptr<YMLiveVideoConfiguration> configuration) {
        // Every session this encoder makes lands in sessions.made, so tests use sessions.last()
        // for the current one; a later makeEncoder replaces the encoder but keeps earlier sessions
        // in the list.
        encoder = YMHardwareVideoEncoder::create(std::move(configuration), sessions.factory());
        encoder->setDelegate(delegate);
    }

    // Pictures captured 10 ms apart.
    void encodePictures(int count) {
        for (int i = 0; i < count; ++i) {
            encoder->encodeVideoData(picture, captureMillis);
            captureMillis += 10;
        }
    }

    // Numbers (from 1) of the pictures handed over with a forced key frame, over all sessions.
    std::vector<int64_t> forcedPictures() const {
        std::vector<int64_t> forced;
        int64_t number = 0;
        // Counting runs across sessions in creation order, so after a rebuild the numbering
        // continues where the old session stopped.
        for (const auto& session : sessions.made) {
            for (const auto& encode : session->encodes) {
                ++number;
                if (encode.forceKeyFrame) forced.push_back(number);
            }
        }
        return forced;
    }

    static void post(const char* name) { base::NotificationCenter::defaultCenter().post(name); }

    FakeSessionFactory sessions;
    std::shared_ptr<CollectingVideoDelegate> delegate = std::make_shared<CollectingVideoDelegate>();
    std::shared_ptr<YMHardwareVideoEncoder> encoder;
    std::shared_ptr<media::PixelBuffer> picture = media::PixelBuffer::create(media::PixelFormat::NV12, 64, 64);
    uint64_t captureMillis = 1000;
};

TEST_F(VideoEncoderTest, SessionIsSetUpFromTheConfigurationInOrder) {
    auto& session = sessions.last();
    EXPECT_EQ(session.params.width, 1280);
    EXPECT_EQ(session.params.height, 720);
    // The properties are set in this order, ending with Prepare; the data-rate limit is 1.5 times
    // the average bit rate in bytes, 1400000 * 1.5 / 8 = 262500, per one second.
    EXPECT_EQ(session.properties, (std::vector<std::string>{
                                      "MaxKeyFrameInterval=60",
                                      "MaxKeyFrameIntervalDuration=" + std::to_string(2.0),
                                      "ExpectedFrameRate=" + std::to_string(30.0),
                                      "AverageBitRate=1400000",
                                      "DataRateLimits=" + std::to_string(1400000 * 1.5 / 8) + "/" + std::to_string(1.0),
                                      "RealTime=1",
                                      "ProfileLevel=High_4_0",
                                      "AllowFrameReordering=0",
                                      "H264EntropyMode=CABAC",
                                      "Prepare=",
                                  }));
    EXPECT_EQ(encoder->videoBitRate(), 1400000);
}

TEST_F(VideoEncoderTest, PicturesAreTimedByTheirCaptureAndCarryTheirTimestamp) {
    encodePictures(2);
    const auto& encodes = sessions.last().encodes;
    ASSERT_EQ(encodes.size(), 2u);
    // The second picture was captured at 1010 ms, which becomes its presentation time in
    // milliseconds; its duration is one frame at 30 fps, and the refcon carries the capture time
    // back for the output callback.
    EXPECT_EQ(encodes[1].presentationTime, media::Time::make(1010, 1000));
    EXPECT_EQ(encodes[1].duration, media::Time::make(1, 30));
    EXPECT_EQ(std::any_cast<int64_t>(encodes[1].refcon), 1010);
}

// Key pictures are the session's to decide from the interval it was given: the encoder forces none,
// across a failed picture's rebuild and the reset on becoming active.
TEST_F(VideoEncoderTest, SessionsAreRebuiltWhileCountingGoesOnAndNoKeyFrameIsForced) {
    auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(0);
    configuration->setVideoMaxKeyframeInterval(4);
    makeEncoder(configuration);
    encodePictures(5);
    sessions.last().encodeStatus = media::kStatusEncoderFailed;
    encodePictures(1);  // picture 6 fails: the session is rebuilt, counting goes on
    post(ui::ApplicationNotification::kWillResignActive);
    encodePictures(3);  // dropped while inactive
    post(ui::ApplicationNotification::kDidBecomeActive);
    encodePictures(6);  // pictures 7 to 12
    EXPECT_TRUE(forcedPictures().empty());
    // Twelve counts the first five, the failed sixth and the last six; the three dropped while
    // inactive do not count.
    EXPECT_EQ(encoder->frameCount(), 12);
    EXPECT_EQ(sessions.made.size(), 4u);  // the first two, the rebuild, the reset on becoming active
}

TEST_F(VideoEncoderTest, EachNalUnitOfASampleIsItsOwnFrame) {
    // One sample of two units yields two frames that share the sample's key flag and timestamp and
    // the format's parameter sets.
    sessions.last().emit(makeH264Sample({kSei, kIdr}, true), 4242);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->data, kSei);
    EXPECT_EQ(frames[1]->data, kIdr);
    for (const auto& frame : frames) {
        EXPECT_TRUE(frame->isKeyFrame);
        EXPECT_EQ(frame->timestamp, 4242u);
        EXPECT_EQ(frame->sps, (std::vector<uint8_t>{0x67, 0x64, 0x00, 0x28, 0xAC}));
        EXPECT_EQ(frame->pps, (std::vector<uint8_t>{0x68, 0xEE, 0x3C, 0x80}));
    }
}

TEST_F(VideoEncoderTest, FramesBeforeTheFirstKeyFrameHaveNoParameterSets) {
    sessions.last().emit(makeH264Sample({kSlice}, false), 1);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0]->isKeyFrame);
    // No key frame has supplied parameter sets yet, so a leading plain slice goes out without
    // them.
    EXPECT_TRUE(frames[0]->sps.empty());
    EXPECT_TRUE(frames[0]->pps.empty());
}

TEST_F(VideoEncoderTest, FirstParameterSetsAreKeptAcrossResets) {
    sessions.last().emit(makeH264Sample({kIdr}, true), 1);
    post(ui::ApplicationNotification::kWillResignActive);
    post(ui::ApplicationNotification::kDidBecomeActive);
    // The rebuilt session reports different parameter sets, yet every frame keeps the first ones
    // seen.
    sessions.last().emit(makeH264Sample({kIdr}, true, {0x67, 0x42, 0x00, 0x1E}, {0x68, 0x01}), 2);
    sessions.last().emit(makeH264Sample({kSlice}, false), 3);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& frame : frames) EXPECT_EQ(frame->sps, (std::vector<uint8_t>{0x67, 0x64, 0x00, 0x28, 0xAC}));
}

TEST_F(VideoEncoderTest, ShortParameterSetsCountAsMissingUntilAGoodKeyFrame) {
    sessions.last().emit(makeH264Sample({kIdr}, true, {0x67, 0x64}, {0x68}), 1);
    sessions.last().emit(makeH264Sample({kIdr}, true, {0x67, 0x64, 0x00, 0x28}, {}), 2);
    sessions.last().emit(makeH264Sample({kIdr}, true, {0x67, 0x64, 0x00, 0x28}, {0x68, 0xEE}), 3);
    auto frames = delegate->snapshot();
    ASSERT_EQ(frames.size(), 3u);
    // An SPS under four bytes or an empty PPS counts as missing, so the first two key frames carry
    // none; four bytes with a non-empty PPS is accepted.
    EXPECT_TRUE(frames[0]->sps.empty());
    EXPECT_TRUE(frames[1]->sps.empty());
    EXPECT_EQ(frames[2]->sps, (std::vector<uint8_t>{0x67, 0x64, 0x00, 0x28}));
    EXPECT_EQ(frames[2]->pps, (std::vector<uint8_t>{0x68, 0xEE}));
}

TEST_F(VideoEncoderTest, NalLengthRunningPastTheBlockEndsTheWalk) {
    auto good = makeH264Sample({kSei, kIdr}, true);
    std::vector<uint8_t> block = good->dataBuffer();
    // Index 4 + 4 + 3 = 11 is the low byte of the IDR's big-endian length, which goes from 5 to
    // 127 while only 5 bytes follow.
    block[4 + kSei.size() + 3] = 0x7F;  // the IDR's length now claims more than the block holds
    auto truncated = media::SampleBuffer::withData(block, good->formatDescription(), good->presentationTime(),
                                                   good->duration(), good->sampleAttachments());
    sessions.last().emit(truncated, 9);
    auto frames = delegate->snapshot();
    // The SEI before the bad length still goes out; the walk stops at the unit that overruns.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->data, kSei);
}

TEST_F(VideoEncoderTest, SamplesWithoutAttachmentsOrWithAnErrorMakeNoFrame) {
    auto keyed = makeH264Sample({kIdr}, true);
    auto bare = media::SampleBuffer::withData(keyed->dataBuffer(), keyed->formatDescription(), keyed->presentationTime(),
                                              keyed->duration());
    // A sample with no attachments array, an error status and a null sample each produce nothing.
    sessions.last().emit(bare, 1);
    sessions.last().emit(keyed, 2, media::kStatusEncoderFailed);
    sessions.last().emit(nullptr, 3);
    EXPECT_TRUE(delegate->snapshot().empty());
}

TEST_F(VideoEncoderTest, InactiveEncoderDropsPicturesAndIgnoresRateChanges) {
    post(ui::ApplicationNotification::kWillResignActive);
    encodePictures(2);
    encoder->setVideoBitRate(500000);
    EXPECT_TRUE(sessions.last().encodes.empty());
    EXPECT_EQ(encoder->videoBitRate(), 1400000);
    // No rate change reached the session: Prepare is still its last property.
    EXPECT_EQ(sessions.last().properties.back(), "Prepare=");
}

TEST_F(VideoEncoderTest, RateChangeSetsAverageAndLimit) {
    encoder->setVideoBitRate(800000);
    EXPECT_EQ(encoder->videoBitRate(), 800000);
    const auto& properties = sessions.last().properties;
    ASSERT_GE(properties.size(), 2u);
    EXPECT_EQ(properties[properties.size() - 2], "AverageBitRate=800000");
    // 800000 * 1.5 / 8 = 150000 bytes per second, set right after the new average.
    EXPECT_EQ(properties.back(), "DataRateLimits=" + std::to_string(150000.0) + "/" + std::to_string(1.0));
}

TEST_F(VideoEncoderTest, BecomingActiveRebuildsTheSessionAtTheStartRate) {
    encoder->setVideoBitRate(500000);
    auto first = sessions.made.back();
    post(ui::ApplicationNotification::kWillResignActive);
    post(ui::ApplicationNotification::kDidBecomeActive);
    // Becoming active rebuilds at the configured rate, dropping the earlier change to 500000; the
    // old session is completed once and invalidated.
    EXPECT_EQ(encoder->videoBitRate(), 1400000);
    EXPECT_TRUE(first->invalidated);
    EXPECT_EQ(first->completions, 1);
    encodePictures(1);
    EXPECT_EQ(sessions.last().encodes.size(), 1u);
}

TEST_F(VideoEncoderTest, FailedCreationIsRetriedByTheNextPicture) {
    sessions.failCreation = true;
    // Creation fails inside makeEncoder too; each later picture without a session retries it.
    makeEncoder(YMLiveVideoConfiguration::defaultConfigurationForQuality(2));
    int attempts = sessions.attempts;
    encodePictures(1);
    EXPECT_EQ(sessions.attempts, attempts + 1);
    sessions.failCreation = false;
    encodePictures(1);
    encodePictures(1);
    // Per these checks the picture whose retry succeeds is not itself encoded: only the 1020 ms
    // picture reaches the new session, while frameCount counts all three.
    ASSERT_EQ(sessions.last().encodes.size(), 1u);
    EXPECT_EQ(sessions.last().encodes[0].presentationTime, media::Time::make(1020, 1000));
    EXPECT_EQ(encoder->frameCount(), 3);
}

TEST_F(VideoEncoderTest, OutputAfterTheEncoderIsGoneIsDropped) {
    auto session = sessions.made.back();
    encoder.reset();
    // Dropping the encoder invalidates its session; output the session emits afterwards must not
    // reach the delegate.
    EXPECT_TRUE(session->invalidated);
    session->emit(makeH264Sample({kIdr}, true), 1);
    EXPECT_TRUE(delegate->snapshot().empty());
}

// The encoders' dump files are created (or emptied) private like every stored file, also over an
// older one that anybody could read.
TEST_F(VideoEncoderTest, DumpFilesArePrivate) {
    namespace fs = std::filesystem;
    const std::string paths[] = {base::Paths::documents() + "/YMHardwareVideoEncoder.h264",
                                 base::Paths::documents() + "/YMHardwareAudioEncoder.aac"};
    for (const auto& path : paths) {
        std::ofstream(path) << "an older dump";
        // The older dumps are readable by group and others before the encoders start.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    makeEncoder(YMLiveVideoConfiguration::defaultConfigurationForQuality(0));
    const auto audioEncoder = YMHardwareAudioEncoder::create(YMLiveAudioConfiguration::defaultConfiguration());
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // Creating the encoders empties each dump and leaves only owner read and write.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::file_size(path), 0u);
    }
    for (const auto& path : paths) fs::remove(path);
    // With the files removed, a new video encoder creates its dump with the same owner-only
    // permissions.
    makeEncoder(YMLiveVideoConfiguration::defaultConfigurationForQuality(0));
    EXPECT_EQ(fs::status(paths[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a fresh file too";
}

}  // namespace
