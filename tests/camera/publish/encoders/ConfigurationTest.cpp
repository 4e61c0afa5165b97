/*
 * Checks the live video and audio configurations. For video, it covers the quality table, the
 * strict guards in the bound setters, and how the session preset steps down according to the front
 * camera's presets. It also covers aspect fitting and restoring from an archive. For audio, it
 * covers quality levels, the AudioSpecificConfig, the sample rate index and the archive round
 * trip. It ends with YMLiveDebug's description text. The camera list lives in the shared
 * CaptureDevices, so each preset test installs its own list before reading presets.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "camera/publish/YMLiveAudioConfiguration.h"
#include "camera/publish/YMLiveVideoConfiguration.h"
#include "platform/media/CaptureDevices.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::CaptureDeviceInfo;
using media::CaptureDevicePosition;
namespace Preset = media::CapturePreset;

class VideoConfigurationTest : public RealClockTest {
protected:
    // Replaces the shared camera list, so it affects every later configuration until it is
    // replaced again. The back camera always offers all four presets, so only the front camera's
    // list varies.
    static void frontCameraWith(std::set<std::string> presets) {
        media::CaptureDevices::shared().setCamerasForTesting(
            {CaptureDeviceInfo{"back", CaptureDevicePosition::back,
                               {Preset::vga640x480, Preset::iFrame960x540, Preset::hd1280x720, Preset::hd1920x1080}},
             CaptureDeviceInfo{"front", CaptureDevicePosition::front, std::move(presets)}});
    }
};

struct LevelRow {
    uint64_t level;
    double width, height;
    uint64_t frameRate, minFrameRate, bitRate, maxBitRate, minBitRate, preset, keyFrameInterval;
};

TEST_F(VideoConfigurationTest, QualityLevelsFollowTheTable) {
    // In every row the key interval is twice the frame rate (15 to 30, 24 to 48, 30 to 60). Levels
    // 8 and 9 differ only in bit rates.
    const LevelRow rows[] = {
        {0, 360, 640, 15, 10, 500000, 600000, 400000, 0, 30},  {1, 360, 640, 24, 12, 600000, 720000, 500000, 0, 48},
        {2, 360, 640, 30, 15, 800000, 960000, 600000, 0, 60},  {3, 540, 960, 15, 10, 800000, 960000, 500000, 1, 30},
        {4, 540, 960, 24, 12, 800000, 960000, 500000, 1, 48},  {5, 540, 960, 30, 15, 1000000, 1200000, 500000, 1, 60},
        {6, 720, 1280, 15, 10, 1000000, 1200000, 500000, 2, 30}, {7, 720, 1280, 24, 12, 1200000, 1440000, 800000, 2, 48},
        {8, 720, 1280, 30, 15, 1200000, 1440000, 500000, 2, 60}, {9, 720, 1280, 30, 15, 1400000, 1640000, 1000000, 2, 60},
    };
    for (const LevelRow& row : rows) {
        SCOPED_TRACE(row.level);
        auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(row.level);
        EXPECT_EQ(configuration->videoSize(), (media::Size{row.width, row.height}));
        EXPECT_EQ(configuration->videoFrameRate(), row.frameRate);
        EXPECT_EQ(configuration->videoMaxFrameRate(), 0u);  // offered equal to the rate, so refused
        EXPECT_EQ(configuration->videoMinFrameRate(), row.minFrameRate);
        EXPECT_EQ(configuration->videoBitRate(), row.bitRate);
        EXPECT_EQ(configuration->videoMaxBitRate(), row.maxBitRate);
        EXPECT_EQ(configuration->videoMinBitRate(), row.minBitRate);
        EXPECT_EQ(configuration->sessionPreset(), row.preset);
        EXPECT_EQ(configuration->videoMaxKeyframeInterval(), row.keyFrameInterval);
        // Without an orientation argument, each level is portrait with orientation 1.
        EXPECT_EQ(configuration->outputImageOrientation(), 1);
        EXPECT_FALSE(configuration->landscape());
    }
}

TEST_F(VideoConfigurationTest, DefaultIsLevelOnePortrait) {
    auto configuration = YMLiveVideoConfiguration::defaultConfiguration();
    EXPECT_EQ(configuration->videoFrameRate(), 24u);
    EXPECT_EQ(configuration->videoBitRate(), 600000u);
    EXPECT_EQ(configuration->outputImageOrientation(), 1);
}

TEST_F(VideoConfigurationTest, LevelNineLandscapeIsWide) {
    // With orientation 4 the level's 720 by 640-style portrait size is swapped: level 9's 720 by
    // 1280 becomes 1280 by 720.
    auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(9, 4);
    EXPECT_TRUE(configuration->landscape());
    EXPECT_EQ(configuration->videoSize(), (media::Size{1280, 720}));
    EXPECT_EQ(configuration->videoFrameRate(), 30u);
    EXPECT_EQ(configuration->videoBitRate(), 1400000u);
    EXPECT_EQ(configuration->videoMaxKeyframeInterval(), 60u);
    EXPECT_EQ(configuration->sessionPreset(), 2u);
    EXPECT_EQ(configuration->avSessionPreset(), Preset::hd1280x720);
    EXPECT_EQ(configuration->captureOutVideoSize(), (media::Size{1280, 720}));
}

TEST_F(VideoConfigurationTest, UnknownLevelIsEmptyWithTheOrientation) {
    // Level 10 is past the table, so every value stays zero, yet the orientation argument is still
    // stored.
    auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(10, 3);
    EXPECT_EQ(configuration->videoSize(), (media::Size{0, 0}));
    EXPECT_EQ(configuration->videoFrameRate(), 0u);
    EXPECT_EQ(configuration->videoBitRate(), 0u);
    EXPECT_EQ(configuration->videoMaxBitRate(), 0u);
    EXPECT_EQ(configuration->videoMinBitRate(), 0u);
    EXPECT_EQ(configuration->videoMaxKeyframeInterval(), 0u);
    EXPECT_EQ(configuration->sessionPreset(), 0u);
    EXPECT_EQ(configuration->outputImageOrientation(), 3);
}

TEST_F(VideoConfigurationTest, BoundSettersCompareStrictlyWithTheCurrentRate) {
    YMLiveVideoConfiguration configuration;
    // A maximum set while the rate is still 0 is kept; a minimum then is refused.
    configuration.setVideoMaxBitRate(900000);
    configuration.setVideoMinBitRate(100000);
    EXPECT_EQ(configuration.videoMaxBitRate(), 900000u);
    EXPECT_EQ(configuration.videoMinBitRate(), 0u);

    // Bounds equal to the rate are refused, so the earlier 900000 and 0 stay in place.
    configuration.setVideoBitRate(600000);
    configuration.setVideoMaxBitRate(600000);
    configuration.setVideoMinBitRate(600000);
    EXPECT_EQ(configuration.videoMaxBitRate(), 900000u);
    EXPECT_EQ(configuration.videoMinBitRate(), 0u);
    // 700000 is above 600000 and 500000 is below it, so both are accepted.
    configuration.setVideoMaxBitRate(700000);
    configuration.setVideoMinBitRate(500000);
    EXPECT_EQ(configuration.videoMaxBitRate(), 700000u);
    EXPECT_EQ(configuration.videoMinBitRate(), 500000u);

    // The frame rate bounds follow the same strict rule against the current frame rate.
    configuration.setVideoFrameRate(24);
    configuration.setVideoMaxFrameRate(24);
    configuration.setVideoMinFrameRate(24);
    EXPECT_EQ(configuration.videoMaxFrameRate(), 0u);
    EXPECT_EQ(configuration.videoMinFrameRate(), 0u);
    configuration.setVideoMaxFrameRate(30);
    configuration.setVideoMinFrameRate(12);
    EXPECT_EQ(configuration.videoMaxFrameRate(), 30u);
    EXPECT_EQ(configuration.videoMinFrameRate(), 12u);
}

TEST_F(VideoConfigurationTest, PresetStepsDownToWhatTheFrontCameraTakes) {
    struct Case {
        std::set<std::string> frontPresets;
        uint64_t requested;
        uint64_t expected;
    };
    // Requested 2 steps down until the front camera has a matching preset. Requested 3 drops one
    // step to 2 whatever the front offers, unless the front has hd1920x1080.
    const Case cases[] = {
        {{Preset::vga640x480, Preset::iFrame960x540, Preset::hd1280x720}, 3, 2},
        {{Preset::vga640x480}, 3, 2},  // without a further check
        {{Preset::vga640x480, Preset::iFrame960x540}, 2, 1},
        {{Preset::vga640x480}, 2, 0},
        {{Preset::vga640x480}, 1, 0},
        {{}, 0, 0},
        {{Preset::vga640x480, Preset::hd1920x1080}, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        frontCameraWith(c.frontPresets);
        // The static check and setSessionPreset must agree for each case.
        EXPECT_EQ(YMLiveVideoConfiguration::supportSessionPreset(c.requested), c.expected);
        YMLiveVideoConfiguration configuration;
        configuration.setSessionPreset(c.requested);
        EXPECT_EQ(configuration.sessionPreset(), c.expected);
    }
}

TEST_F(VideoConfigurationTest, WithoutAFrontCameraThePresetStays) {
    media::CaptureDevices::shared().setCamerasForTesting(
        {CaptureDeviceInfo{"back", CaptureDevicePosition::back, {Preset::vga640x480}}});
    // With no front camera in the list, nothing is stepped down.
    EXPECT_EQ(YMLiveVideoConfiguration::supportSessionPreset(3), 3u);
}

TEST_F(VideoConfigurationTest, LevelNineOnAFrontCameraWithoutHdStepsDown) {
    frontCameraWith({Preset::vga640x480, Preset::iFrame960x540});
    auto configuration = YMLiveVideoConfiguration::defaultConfigurationForQuality(9, 4);
    // Only the preset steps down; the encoded size stays at level 9's 1280 by 720.
    EXPECT_EQ(configuration->sessionPreset(), 1u);
    EXPECT_EQ(configuration->videoSize(), (media::Size{1280, 720}));
}

TEST_F(VideoConfigurationTest, UnknownPresetNumbersReadAsPresetZero) {
    YMLiveVideoConfiguration configuration;
    configuration.setSessionPreset(7);
    // A preset number with no entry reads the same capture preset and size as preset 0.
    EXPECT_EQ(configuration.avSessionPreset(), Preset::vga640x480);
    EXPECT_EQ(configuration.captureOutVideoSize(), (media::Size{360, 640}));
}

TEST_F(VideoConfigurationTest, AspectFitIsRoundedUpAndEven) {
    YMLiveVideoConfiguration configuration;
    configuration.setSessionPreset(1);  // 540 x 960 capture
    configuration.setVideoSize({360, 600});
    // Fitting the 540 by 960 capture into height 600 gives 600 × 540 / 960 = 337.5, rounded up to
    // 338, which is even.
    EXPECT_EQ(configuration.aspectRatioVideoSize(), (media::Size{338, 600}));
    EXPECT_EQ(configuration.videoSize(), (media::Size{360, 600}));
    // aspectRatioVideoSize only reports the fitted size; videoSize changes only when this setter
    // is given true.
    configuration.setVideoSizeRespectingAspectRatio(true);
    EXPECT_EQ(configuration.videoSize(), (media::Size{338, 600}));
}

TEST_F(VideoConfigurationTest, ArchiveRestoresFieldsWithoutTheGuards) {
    auto original = YMLiveVideoConfiguration::defaultConfigurationForQuality(5, 3);
    original->setAutorotate(true);
    auto archive = original->archived();
    // The archive is a JSON object; fromArchive stores this field directly, so 10 survives below
    // level 5's rate of 30.
    archive["videoMaxFrameRate"] = 10;  // below the frame rate: a setter would refuse it
    auto restored = YMLiveVideoConfiguration::fromArchive(archive);
    EXPECT_EQ(restored->videoSize(), original->videoSize());
    EXPECT_EQ(restored->videoBitRate(), original->videoBitRate());
    EXPECT_EQ(restored->videoMinBitRate(), original->videoMinBitRate());
    EXPECT_EQ(restored->videoMaxKeyframeInterval(), original->videoMaxKeyframeInterval());
    EXPECT_EQ(restored->outputImageOrientation(), 3);
    EXPECT_TRUE(restored->autorotate());
    EXPECT_EQ(restored->videoMaxFrameRate(), 10u);
}

TEST(AudioConfigurationTest, QualityLevels) {
    struct Row {
        uint64_t level, sampleRate, bitRate;
        std::array<uint8_t, 2> asc;
    };
    const Row rows[] = {
        {0, 16000, 64000, {0x14, 0x10}},  {1, 44100, 96000, {0x12, 0x10}}, {2, 44100, 128000, {0x12, 0x10}},
        {3, 48000, 128000, {0x11, 0x90}}, {7, 44100, 96000, {0x12, 0x10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        auto configuration = YMLiveAudioConfiguration::defaultConfigurationForQuality(row.level);
        EXPECT_EQ(configuration->numberOfChannels(), 2u);
        EXPECT_EQ(configuration->audioSampleRate(), row.sampleRate);
        EXPECT_EQ(configuration->audioBitrate(), row.bitRate);
        EXPECT_EQ(configuration->asc(), row.asc);
        EXPECT_EQ(configuration->bufferLength(), 4096u);
    }
    // The default's bit rate matches levels 2 and 3.
    EXPECT_EQ(YMLiveAudioConfiguration::defaultConfiguration()->audioBitrate(), 128000u);
}

TEST(AudioConfigurationTest, AscFollowsChannelsAndRate) {
    auto configuration = YMLiveAudioConfiguration::defaultConfiguration();
    configuration->setNumberOfChannels(1);
    EXPECT_EQ(configuration->asc(), (std::array<uint8_t, 2>{0x12, 0x08}));
    // With one channel the buffer halves from 4096 to 2048.
    EXPECT_EQ(configuration->bufferLength(), 2048u);
    configuration->setAudioSampleRate(22050);  // index 7: the low bit lands in byte 1
    EXPECT_EQ(configuration->asc(), (std::array<uint8_t, 2>{0x13, 0x88}));
    configuration->setAudioSampleRate(12345);  // index 15, written the same way
    EXPECT_EQ(configuration->asc(), (std::array<uint8_t, 2>{0x17, 0x88}));
}

TEST(AudioConfigurationTest, SampleRateIndex) {
    // Only exact rates get an index; 44000, close to 44100, and 0 both fall to 15.
    const std::pair<uint64_t, uint64_t> rows[] = {{96000, 0}, {88200, 1}, {64000, 2}, {48000, 3}, {44100, 4},
                                                  {32000, 5}, {24000, 6}, {22050, 7}, {16000, 8}, {12000, 9},
                                                  {11025, 10}, {8000, 11}, {7350, 12}, {44000, 15}, {0, 15}};
    for (auto [rate, index] : rows) EXPECT_EQ(YMLiveAudioConfiguration::sampleRateIndex(rate), index) << rate;
}

TEST(AudioConfigurationTest, ArchiveRoundTrip) {
    auto original = YMLiveAudioConfiguration::defaultConfigurationForQuality(3);
    auto restored = YMLiveAudioConfiguration::fromArchive(original->archived());
    EXPECT_EQ(restored->numberOfChannels(), 2u);
    EXPECT_EQ(restored->audioSampleRate(), 48000u);
    EXPECT_EQ(restored->audioBitrate(), 128000u);
    EXPECT_EQ(restored->asc(), original->asc());
}

}  // namespace

#include "camera/publish/YMLiveStreamInfo.h"

namespace {

TEST(LiveDebugTest, DescriptionListsTheCountsInOrder) {
    YMLiveDebug debug;
    debug.dropFrame = 3;
    debug.totalFrame = 1200;
    debug.currentCapturedAudioCount = 43;
    debug.currentCapturedVideoCount = 30;
    debug.unSendCount = 7;
    debug.dataFlow = 123456.7;
    // Fields appear in a fixed order, and dataFlow is printed rounded with no fraction: 123456.7
    // becomes 123457.
    EXPECT_EQ(debug.description(), "dropFrame:3 totalFrame:1200 audio:43 video:30 unSend:7 dataFlow:123457");
}

}  // namespace
