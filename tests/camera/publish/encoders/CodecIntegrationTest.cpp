/*
 * Runs the real encoders and checks their output by decoding it with TestDecoder, a libavcodec
 * wrapper. Video frames reach a CollectingVideoDelegate and are grouped per picture by byPicture.
 * The tests then check where key pictures fall, that SPS and PPS travel beside the frames, the
 * decoded profile, level and size, and that a lower bit rate gives smaller output. AAC frames are
 * decoded with their AudioSpecificConfig. One NV12 picture and one BGRA picture are sent through a
 * compression session and compared. Each test stops the encoder before reading what the delegate
 * collected.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CodecTestDecoders.h"
#include "EncoderTestSupport.h"
#include "camera/publish/YMHardwareAudioEncoder.h"
#include "camera/publish/YMHardwareVideoEncoder.h"
#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/media/SyntheticVideoSource.h"
#include "platform/media/VideoCompressionSession.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/Application.h"

namespace {

// The H.264 profile_idc value for High profile, compared with what libavcodec reports after
// decoding.
constexpr int kH264ProfileHigh = 100;

// Frames of one picture, in arrival order, keyed by their timestamp.
struct Picture {
    // Holds the flag of the last frame that arrived with this timestamp, since byPicture
    // overwrites it for every frame.
    bool keyFrame = false;
    std::vector<std::vector<uint8_t>> units;
};

// Because std::map sorts by key, iterating the result visits pictures in ascending timestamp
// order, whatever order the frames arrived in.
std::map<uint64_t, Picture> byPicture(const std::vector<std::shared_ptr<YMVideoFrame>>& frames) {
    std::map<uint64_t, Picture> pictures;
    for (const auto& frame : frames) {
        pictures[frame->timestamp].keyFrame = frame->isKeyFrame;
        pictures[frame->timestamp].units.push_back(frame->data);
    }
    return pictures;
}

class RealVideoEncoderTest : public EncoderTest {
protected:
    // The picture number is both the seed of the test pattern and the timestamp, so the results
    // can be looked up by picture number.
    void encode(YMHardwareVideoEncoder& encoder, int64_t picture) {
        // 360 by 640 NV12, the size the decoder is expected to report in the first test.
        auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, 360, 640);
        media::drawTestPattern(*buffer, picture);
        encoder.encodeVideoData(buffer, static_cast<uint64_t>(picture));
    }
    // gtest builds a new fixture for each TEST_F, so every test starts with an empty delegate.
    std::shared_ptr<CollectingVideoDelegate> delegate = std::make_shared<CollectingVideoDelegate>();
};

TEST_F(RealVideoEncoderTest, X264FramesDecodeAsHighLevel40WithKeyFramesWhereAsked) {
    auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(0);
    configuration->setVideoMaxKeyframeInterval(5);
    auto encoder = YMHardwareVideoEncoder::create(configuration);
    encoder->setDelegate(delegate);
    for (int64_t picture = 1; picture <= 6; ++picture) encode(*encoder, picture);
    encoder->stopEncoder();
    // The resign and become-active notifications are posted between the two halves. The expected
    // keys show that the count restarts at picture 7: 7 is key and 12 is five pictures later.
    base::NotificationCenter::defaultCenter().post(ui::ApplicationNotification::kWillResignActive);
    base::NotificationCenter::defaultCenter().post(ui::ApplicationNotification::kDidBecomeActive);
    for (int64_t picture = 7; picture <= 12; ++picture) encode(*encoder, picture);
    encoder->stopEncoder();

    auto frames = delegate->snapshot();
    auto pictures = byPicture(frames);
    ASSERT_EQ(pictures.size(), 12u);
    std::vector<uint64_t> keyPictures;
    for (const auto& [timestamp, picture] : pictures) {
        if (picture.keyFrame) keyPictures.push_back(timestamp);
    }
    // Each session starts with a key frame; the next comes five pictures after it.
    EXPECT_EQ(keyPictures, (std::vector<uint64_t>{1, 6, 7, 12}));

    // The first frame's SPS and PPS build the avcC for decoding all twelve pictures, and the last
    // loop checks that every frame of both halves carries the same SPS.
    const auto& sps = frames.front()->sps;
    const auto& pps = frames.front()->pps;
    ASSERT_GE(sps.size(), 4u);
    // The low five bits of an H.264 NAL header are the unit type: 7 for SPS and 8 for PPS.
    EXPECT_EQ(sps[0] & 0x1F, 7);
    EXPECT_EQ(pps[0] & 0x1F, 8);
    TestDecoder decoder("h264", TestDecoder::avcC(sps, pps));
    for (const auto& [timestamp, picture] : pictures) {
        for (const auto& unit : picture.units) {
            EXPECT_NE(unit[0] & 0x1F, 7) << "parameter sets travel beside the frames, not in them";
            // Rejects units that start like an Annex B start code (00 00 01 or 00 00 00). Units
            // must be bare, because lengthPrefixed adds the framing.
            EXPECT_FALSE(unit.size() > 3 && unit[0] == 0 && unit[1] == 0 && (unit[2] == 1 || unit[2] == 0));
        }
        // All units of one picture are joined into one packet, each with a 4-byte length, which
        // matches the length size that avcC declares.
        EXPECT_TRUE(decoder.decode(TestDecoder::lengthPrefixed(picture.units))) << timestamp;
    }
    decoder.flush();
    // Read after flush, because the decoder may hold pictures back until it is drained.
    EXPECT_EQ(decoder.framesDecoded(), 12);
    EXPECT_EQ(decoder.profile(), kH264ProfileHigh);
    EXPECT_EQ(decoder.level(), 40);
    EXPECT_EQ(decoder.width(), 360);
    EXPECT_EQ(decoder.height(), 640);
    for (const auto& frame : frames) EXPECT_EQ(frame->sps, sps);
}

// The camera screen's two configurations, fed at their own rate and at a slow camera's: a joining
// player waits at most the interval's duration (1 s) of capture time for a key picture, and at the
// usual rate key pictures come no more often than the configuration asks.
TEST_F(RealVideoEncoderTest, KeyPicturesComeByCountAtTheUsualRateAndWithinASecondOnASlowCamera) {
    // A fixed 960 by 540 configuration at 24 fps with a key interval of 24 pictures, one second at
    // its own rate.
    const auto sd = [] {
        auto video = std::make_shared<YMLiveVideoConfiguration>();
        video->setVideoSize({960, 540});
        video->setVideoBitRate(600000);
        video->setVideoFrameRate(24);
        video->setVideoMaxKeyframeInterval(24);
        return video;
    };
    const auto hd = [] {
        // Quality 9 in landscape, with the interval raised to 30 pictures.
        auto video = YMLiveVideoConfiguration::defaultConfigurationForQuality(9, 4);
        video->setVideoMaxKeyframeInterval(30);
        return video;
    };
    // At 2 pictures per second the count interval spans 12 or 15 seconds, so the one-second limit
    // decides and keys come every 2 pictures. 73 and 91 pictures are three whole intervals plus
    // one, so the last picture is a key as well.
    const struct Row {
        const char* name;
        std::function<std::shared_ptr<YMLiveVideoConfiguration>()> configuration;
        int picturesPerSecond;
        int pictures;
        size_t keyEvery;  // pictures from one key picture to the next
    } rows[] = {
        {"SD at 2/s", sd, 2, 12, 2},     {"SD at 24/s", sd, 24, 73, 24}, {"HD at 2/s", hd, 2, 12, 2},
        {"HD at 30/s", hd, 30, 91, 30},  // the configured count and duration agree
        {"HD at 24/s", hd, 24, 73, 24},  // 30 pictures would take 1.25 s: the second comes first
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh delegate per row, so one row's frames never mix with the next row's.
        auto rowDelegate = std::make_shared<CollectingVideoDelegate>();
        auto encoder = YMHardwareVideoEncoder::create(row.configuration());
        encoder->setDelegate(rowDelegate);
        auto buffer = media::PixelBuffer::create(media::PixelFormat::NV12, 320, 180);
        std::vector<uint64_t> captured;
        for (int picture = 0; picture < row.pictures; ++picture) {
            media::drawTestPattern(*buffer, picture);
            // Capture timestamps in milliseconds from 5000, with integer division. At 24/s,
            // picture 23 gets 5958 and picture 24 gets exactly 6000, so a key at 24 is 1000 ms
            // after a key at 0.
            captured.push_back(5000 + static_cast<uint64_t>(picture) * 1000 / static_cast<uint64_t>(row.picturesPerSecond));
            encoder->encodeVideoData(buffer, captured.back());
        }
        encoder->stopEncoder();

        const auto pictures = byPicture(rowDelegate->snapshot());
        ASSERT_EQ(pictures.size(), captured.size());
        std::vector<size_t> keys;
        for (size_t i = 0; i < captured.size(); ++i) {
            // at() throws if a captured timestamp produced no output, which would fail the row.
            if (pictures.at(captured[i]).keyFrame) keys.push_back(i);
        }
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.front(), 0u);
        std::vector<size_t> expected;
        // Multiples of keyEvery below the picture count, for example 0, 24, 48 and 72 for 73
        // pictures.
        for (size_t i = 0; i < captured.size(); i += row.keyEvery) expected.push_back(i);
        EXPECT_EQ(keys, expected);
        // Consecutive keys may be at most 1000 ms of capture time apart. The subtraction is
        // unsigned, so the keys must be in increasing order, which they are since keys follows the
        // order of captured.
        for (size_t k = 1; k < keys.size(); ++k) EXPECT_LE(captured[keys[k]] - captured[keys[k - 1]], 1000u);
    }
}

TEST_F(RealVideoEncoderTest, LowerBitRateMakesSmallerPictures) {
    auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(2);  // 800 kbit/s, 30 fps
    auto encoder = YMHardwareVideoEncoder::create(configuration);
    encoder->setDelegate(delegate);
    // Sums only the frame payload bytes whose timestamps fall in the inclusive range, from the
    // delegate's list at the moment it is called.
    auto bytesOf = [&](int64_t first, int64_t last) {
        size_t bytes = 0;
        for (const auto& frame : delegate->snapshot()) {
            if (int64_t(frame->timestamp) >= first && int64_t(frame->timestamp) <= last) bytes += frame->data.size();
        }
        return bytes;
    };
    for (int64_t picture = 1; picture <= 40; ++picture) encode(*encoder, picture);
    // Changed mid-stream on the running encoder, with no new session created.
    encoder->setVideoBitRate(150000);
    EXPECT_EQ(encoder->videoBitRate(), 150000);
    for (int64_t picture = 41; picture <= 80; ++picture) encode(*encoder, picture);
    encoder->stopEncoder();
    // Each window skips the first 20 pictures of its half, including picture 1 and the 20 pictures
    // just after the rate change.
    size_t before = bytesOf(21, 40);
    size_t after = bytesOf(61, 80);
    // 20 pictures at 30 fps: about 67 kB at 800 kbit/s, 12.5 kB at 150 kbit/s.
    EXPECT_GT(before, 30000u);
    // Requires at least a halving; the nominal ratio of 800 to 150 kbit/s is about 5.3.
    EXPECT_LT(after * 2, before);
}

TEST(RealAudioEncoderTest, AacFramesDecodeWithTheirAsc) {
    auto configuration = YMLiveAudioConfiguration::defaultConfiguration();
    auto encoder = YMHardwareAudioEncoder::create(configuration);
    auto delegate = std::make_shared<CollectingAudioDelegate>();
    encoder->setDelegate(delegate);
    for (int block = 0; block < 10; ++block) {
        // Ten 1024-sample stereo blocks of a 440 Hz tone at 44100 Hz. The first argument advances
        // by 1024 per block.
        auto tone = media::makeTone(block * 1024, 1024, 2, 44100, 440);
        encoder->encodeAudioData({reinterpret_cast<const uint8_t*>(tone.data()), tone.size() * 2}, 100 + block);
    }
    // The first chunk only primes the encoder.
    ASSERT_EQ(delegate->frames.size(), 9u);
    // Block 0 (timestamp 100) gives no frame, so the first output carries block 1's timestamp.
    EXPECT_EQ(delegate->frames.front()->timestamp, 101u);
    TestDecoder decoder("aac", delegate->frames.front()->audioInfo);
    for (const auto& frame : delegate->frames) {
        EXPECT_FALSE(frame->data.empty());
        EXPECT_EQ(frame->audioInfo, (std::vector<uint8_t>{0x12, 0x10}));
        EXPECT_TRUE(decoder.decode(frame->data));
    }
    // libavcodec counts nb_samples per channel, so each of the nine AAC frames adds 1024.
    EXPECT_EQ(decoder.samplesDecoded(), 9 * 1024);
}

// The camera's NV12 picture goes into x264 as it is; the BGRA picture it used to deliver was
// converted first. Both decode to the picture filmed: the planes were read in their places.
TEST(X264PlanarInputTest, APictureEncodedFromItsNv12PlanesDecodesLikeItsBgraTwin) {
    // Compares two inputs of one synthetic camera picture: NV12 planes fed directly and BGRA.
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    media::SyntheticVideoSource camera(media::SyntheticVideoSource::Look::front);
    camera.setMovingObject(true);
    const media::PictureRequest request{40, 1.0, false};
    auto encodeAndDecode = [&](media::PixelFormat format) {
        auto picture = media::PixelBuffer::create(format, kWidth, kHeight);
        camera.drawPicture(*picture, request);
        std::shared_ptr<media::SampleBuffer> encoded;
        auto session = media::VideoCompressionSession::create(
            {kWidth, kHeight}, [&](media::Status, const std::any&, std::shared_ptr<media::SampleBuffer> sample) {
                if (sample) encoded = std::move(sample);
            });
        // A high rate for a single 320 by 240 picture, so that the decoded values stay near the
        // source for the tolerance of 8 below.
        session->setAverageBitRate(8000000);
        EXPECT_EQ(session->prepareToEncodeFrames(), media::kStatusOk);
        EXPECT_EQ(session->encodeFrame(picture, media::Time::make(0, 30), media::Time::make(1, 30), {true}, {}),
                  media::kStatusOk);
        // Completes pending frames before the session is invalidated, so that encoded is set by
        // the time it is read.
        session->completeFrames(media::Time::invalid());
        session->invalidate();
        auto decoder = std::make_unique<TestDecoder>(
            "h264", TestDecoder::avcC(*encoded->formatDescription()->h264ParameterSetAtIndex(0),
                                      *encoded->formatDescription()->h264ParameterSetAtIndex(1)));
        EXPECT_TRUE(decoder->decode(encoded->dataBuffer()));
        decoder->flush();
        // Returning the picture and the decoder keeps the source planes and the last decoded
        // picture alive after the lambda ends.
        return std::pair{std::move(picture), std::move(decoder)};
    };
    const auto [planar, fromPlanar] = encodeAndDecode(media::PixelFormat::NV12);
    const auto [bgra, fromBgra] = encodeAndDecode(media::PixelFormat::BGRA);
    ASSERT_EQ(fromPlanar->framesDecoded(), 1);
    ASSERT_EQ(fromBgra->framesDecoded(), 1);
    // Samples a grid that starts at (1, 1) with steps of 17 rows and 13 columns: 15 rows by 25
    // columns, 375 points.
    for (int y = 1; y < kHeight; y += 17) {
        for (int x = 1; x < kWidth; x += 13) {
            const auto got = fromPlanar->lastPictureAt(x, y);
            const auto want = fromBgra->lastPictureAt(x, y);
            // The filmed luma is read straight from the NV12 source plane, using its row stride,
            // which may exceed the width.
            const uint8_t filmed = planar->baseAddressOfPlane(0)[y * planar->bytesPerRowOfPlane(0) + x];
            EXPECT_NEAR(got.y, filmed, 8) << x << ", " << y;
            EXPECT_NEAR(got.y, want.y, 8) << x << ", " << y;
            EXPECT_NEAR(got.u, want.u, 8) << x << ", " << y;
            EXPECT_NEAR(got.v, want.v, 8) << x << ", " << y;
        }
    }
}

}  // namespace
