// The capture platform stand-ins on their own: session pacing and connections, device settings
// and faults, the synthetic picture with its time stamp, the image operations and JPEG.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/base/Clock.h"
#include "platform/base/Queue.h"
#include "platform/media/CaptureConnection.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureOutput.h"
#include "platform/media/CaptureVideoPreview.h"
#include "platform/media/Jpeg.h"
#include "platform/ui/Image.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;

class SampleCollector : public media::CaptureOutputDelegate {
public:
    void didOutputSampleBuffer(media::CaptureOutput*, const std::shared_ptr<media::SampleBuffer>& sample,
                               const std::shared_ptr<media::CaptureConnection>& connection) override {
        std::lock_guard lock(mutex);
        samples.push_back(sample);
        connections.push_back(connection);
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<media::SampleBuffer>> samples;
    std::vector<std::shared_ptr<media::CaptureConnection>> connections;
};

class CaptureStandInTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        plainSession = media::CaptureSession::create();
        plainSession->setPacing(media::CapturePacing::stepped);
        video = media::CaptureVideoDataOutput::create();
        video->setAlwaysDiscardsLateVideoFrames(false);
        video->setSampleBufferDelegate(collector, base::SerialQueue::create("test.video"));
        plainSession->addOutput(video);
        plainSession->setSessionPreset(media::CapturePreset::vga640x480);
    }

    std::shared_ptr<media::CaptureDeviceInput> addCamera(CaptureDevicePosition position) {
        auto input = media::CaptureDeviceInput::create(camera(position));
        plainSession->addInput(input);
        return input;
    }

    std::shared_ptr<media::CaptureSession> plainSession;
    std::shared_ptr<media::CaptureVideoDataOutput> video;
    std::shared_ptr<SampleCollector> collector = std::make_shared<SampleCollector>();
};

std::shared_ptr<media::PixelBuffer> picture(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
    auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = blue, row[4 * x + 1] = green, row[4 * x + 2] = red, row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

TEST_F(CaptureStandInTest, SteppedPacingTakesPicturesOnlyWhenAskedAndOnlyWhileRunning) {
    addCamera(CaptureDevicePosition::back);
    EXPECT_FALSE(plainSession->stepVideo()) << "not running";
    plainSession->startRunning();
    loop().advance(1.0);
    EXPECT_TRUE(collector->samples.empty()) << "stepped pacing takes nothing by itself";

    ASSERT_TRUE(plainSession->stepVideo());
    ASSERT_EQ(collector->samples.size(), 1u);
    auto sample = collector->samples[0];
    EXPECT_EQ(sample->imageBuffer()->width(), 640);
    EXPECT_EQ(sample->imageBuffer()->height(), 480);
    EXPECT_DOUBLE_EQ(sample->presentationTime().seconds(), base::Clock::now());
    EXPECT_EQ(media::SyntheticVideoSource::lookOf(*sample->imageBuffer()), media::SyntheticVideoSource::Look::back);

    plainSession->simulateInterruption(2);
    EXPECT_FALSE(plainSession->stepVideo()) << "interrupted";
    plainSession->simulateInterruptionEnded();
    EXPECT_TRUE(plainSession->stepVideo());
}

TEST_F(CaptureStandInTest, PicturesTakenBeforeACameraExchangeKeepTheirOldConnection) {
    auto front = addCamera(CaptureDevicePosition::front);
    plainSession->startRunning();
    auto firstConnection = video->connectionWithMediaType(media::MediaType::video);
    firstConnection->setVideoMirrored(true);
    ASSERT_TRUE(plainSession->captureVideoFrame());

    plainSession->beginConfiguration();
    plainSession->removeInput(front);
    auto back = addCamera(CaptureDevicePosition::back);
    plainSession->commitConfiguration();
    ASSERT_TRUE(plainSession->captureVideoFrame());
    plainSession->deliverCaptured();

    ASSERT_EQ(collector->samples.size(), 2u);
    EXPECT_EQ(collector->connections[0], firstConnection);
    EXPECT_EQ(collector->connections[0]->firstDeviceInput(), front);
    EXPECT_EQ(collector->connections[1]->firstDeviceInput(), back);
    EXPECT_NE(collector->connections[1], firstConnection);
    EXPECT_EQ(collector->connections[1]->videoOrientation(), media::kCaptureVideoOrientationLandscapeRight);
    EXPECT_FALSE(collector->connections[1]->isVideoMirrored()) << "a new connection starts with defaults";
    EXPECT_EQ(media::SyntheticVideoSource::lookOf(*collector->samples[0]->imageBuffer()),
              media::SyntheticVideoSource::Look::front);
    EXPECT_EQ(media::SyntheticVideoSource::lookOf(*collector->samples[1]->imageBuffer()),
              media::SyntheticVideoSource::Look::back);
}

TEST_F(CaptureStandInTest, PictureSizeFollowsPresetAndOrientationAndMirroringFlipsThePicture) {
    addCamera(CaptureDevicePosition::back);
    plainSession->setSessionPreset(media::CapturePreset::iFrame960x540);
    plainSession->startRunning();
    auto connection = video->connectionWithMediaType(media::MediaType::video);
    plainSession->stepVideo();
    connection->setVideoOrientation(media::kCaptureVideoOrientationPortrait);
    plainSession->stepVideo();
    connection->setVideoOrientation(media::kCaptureVideoOrientationLandscapeRight);
    connection->setVideoMirrored(true);
    plainSession->stepVideo();

    ASSERT_EQ(collector->samples.size(), 3u);
    const auto& landscape = *collector->samples[0]->imageBuffer();
    const auto& portrait = *collector->samples[1]->imageBuffer();
    const auto& mirrored = *collector->samples[2]->imageBuffer();
    EXPECT_EQ(landscape.width(), 960);
    EXPECT_EQ(landscape.height(), 540);
    EXPECT_EQ(portrait.width(), 540);
    EXPECT_EQ(portrait.height(), 960);
    auto pixel = [](const media::PixelBuffer& buffer, int x) { return buffer.baseAddressOfPlane(0)[4 * x]; };
    EXPECT_LT(pixel(landscape, 0), pixel(landscape, 959)) << "the ramp brightens to the right";
    EXPECT_EQ(pixel(mirrored, 0), pixel(landscape, 959));
    EXPECT_EQ(pixel(mirrored, 959), pixel(landscape, 0));
    EXPECT_EQ(video->recommendedVideoSettingsForAssetWriter(media::FileType::mpeg4).width, 960);
}

TEST_F(CaptureStandInTest, SessionAcceptsOneCameraAtATimeAndRefusesWhatATestRefuses) {
    auto front = addCamera(CaptureDevicePosition::front);
    auto back = media::CaptureDeviceInput::create(camera(CaptureDevicePosition::back));
    EXPECT_FALSE(plainSession->canAddInput(back)) << "a second camera";
    EXPECT_FALSE(plainSession->canAddInput(front)) << "the same input twice";
    plainSession->removeInput(front);
    EXPECT_TRUE(plainSession->canAddInput(back));
    camera(CaptureDevicePosition::back)->setRefusedBySessionsForTesting(true);
    EXPECT_FALSE(plainSession->canAddInput(back));
    camera(CaptureDevicePosition::back)->setInputFailsForTesting(true);
    std::string error;
    EXPECT_EQ(media::CaptureDeviceInput::create(camera(CaptureDevicePosition::back), &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(CaptureStandInTest, DeviceChangesNeedTheConfigurationLock) {
    auto back = camera(CaptureDevicePosition::back);
    auto front = camera(CaptureDevicePosition::front);
    EXPECT_EQ(camera(CaptureDevicePosition::back), back) << "the same object on every ask";

    EXPECT_FALSE(back->setTorchMode(media::CaptureTorchMode::on));
    EXPECT_FALSE(back->setExposureTargetBias(1));
    ASSERT_TRUE(back->lockForConfiguration());
    EXPECT_TRUE(back->setTorchMode(media::CaptureTorchMode::on));
    EXPECT_TRUE(back->setExposureTargetBias(20));
    EXPECT_TRUE(back->setActiveVideoMinFrameDuration(media::Time::make(1, 15)));
    back->unlockForConfiguration();
    EXPECT_EQ(back->torchMode(), media::CaptureTorchMode::on);
    EXPECT_FLOAT_EQ(back->exposureTargetBias(), back->maxExposureTargetBias()) << "clamped";
    EXPECT_DOUBLE_EQ(back->frameRate(), 15);

    EXPECT_FALSE(front->hasTorch());
    front->setLockFailsForTesting(true);
    std::string error;
    EXPECT_FALSE(front->lockForConfiguration(&error));
    EXPECT_FALSE(error.empty());
}

TEST_F(CaptureStandInTest, CaptureTimeStampReadsBackAndLiesWhereMotionIsNeverSampled) {
    media::SyntheticVideoSource source(media::SyntheticVideoSource::Look::back);
    auto plain = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 480);
    auto stamped = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 480);
    source.drawPicture(*plain, {7, 1234.567891, false});
    source.setStampsCaptureTime(true);
    source.drawPicture(*stamped, {7, 1234.567891, false});

    auto stamp = media::SyntheticVideoSource::readCaptureTimeStamp(*stamped);
    ASSERT_TRUE(stamp.has_value());
    EXPECT_NEAR(*stamp, 1234.567891, 1e-6);
    EXPECT_FALSE(media::SyntheticVideoSource::readCaptureTimeStamp(*plain).has_value());

    int differing = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint8_t* a = plain->baseAddress() + size_t(y) * plain->bytesPerRow() + 4 * x;
            const uint8_t* b = stamped->baseAddress() + size_t(y) * stamped->bytesPerRow() + 4 * x;
            if (std::memcmp(a, b, 4) == 0) continue;
            ++differing;
            EXPECT_TRUE(x % 4 != 0 && y % 4 != 0) << "stamp on a sampled pixel at " << x << "," << y;
        }
    }
    EXPECT_GT(differing, 0);
}

TEST(ImageOpsTest, AreaAverageIsInLinearLightAndIgnoresRowPadding) {
    // 100 pixels wide: 400 bytes of pixels in rows of 448.
    auto grey = picture(100, 20, 128, 128, 128);
    ASSERT_GT(grey->bytesPerRow(), 400u);
    for (int y = 0; y < 20; ++y) std::memset(grey->baseAddress() + size_t(y) * grey->bytesPerRow() + 400, 255, 48);
    auto average = media::ImageOps::areaAverage(*grey);
    // sRGB 128 is 21.6 % light: 55 in 8-bit linear.
    EXPECT_EQ(average.red, 55);
    EXPECT_EQ(average.green, 55);
    EXPECT_EQ(average.blue, 55);
    EXPECT_EQ(average.alpha, 255);
    auto black = media::ImageOps::areaAverage(*picture(16, 16, 0, 0, 0));
    EXPECT_EQ(black.red + black.green + black.blue, 0);
}

TEST(ImageOpsTest, FusedNightPassEqualsExposureThenMonochrome) {
    const media::TintColor tint{0.62f, 1.0f, 0.66f};
    struct Case {
        uint8_t blue, green, red;
        float ev;
    } cases[] = {{40, 60, 80, 1.0f}, {10, 10, 10, 2.5f}, {90, 30, 20, 0.4f}, {0, 0, 0, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.red) << "," << int(c.green) << "," << int(c.blue) << " ev " << c.ev);
        auto fused = picture(64, 4, c.blue, c.green, c.red);
        auto twoPasses = picture(64, 4, c.blue, c.green, c.red);
        media::ImageOps::exposureAndMonochrome(*fused, c.ev, tint);
        media::ImageOps::exposureAdjust(*twoPasses, c.ev);
        media::ImageOps::monochromeTint(*twoPasses, tint);
        const uint8_t* a = fused->baseAddress();
        const uint8_t* b = twoPasses->baseAddress();
        for (int channel = 0; channel < 4; ++channel) EXPECT_NEAR(a[channel], b[channel], 2) << channel;
        EXPECT_GE(a[1], a[0]) << "green leads the tint";
        EXPECT_GE(a[1], a[2]);
    }
}

TEST(ImageOpsTest, ExposureBrightensAndMirrorExchangesSides) {
    auto mid = picture(8, 2, 60, 60, 60);
    media::ImageOps::exposureAdjust(*mid, 1.0f);
    EXPECT_GT(mid->baseAddress()[0], 60);
    auto ramp = picture(8, 2, 0, 0, 0);
    for (int x = 0; x < 8; ++x) ramp->baseAddress()[4 * x] = uint8_t(x * 10);
    media::ImageOps::mirrorHorizontally(*ramp);
    EXPECT_EQ(ramp->baseAddress()[0], 70);
    EXPECT_EQ(ramp->baseAddress()[4 * 7], 0);
}

TEST_F(CaptureStandInTest, JpegDecodesToThePictureWithPaddedRows) {
    auto source = std::make_shared<media::SyntheticVideoSource>(media::SyntheticVideoSource::Look::front);
    source->setMovingObject(true);
    auto original = media::PixelBuffer::create(media::PixelFormat::BGRA, 100, 60);
    source->drawPicture(*original, {3, 0, false});
    auto jpeg = media::Jpeg::encodeBGRA(original->baseAddress(), 100, 60, original->bytesPerRow(), 0.5);
    ASSERT_GT(jpeg.size(), 100u);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
    std::string path = folder + "/picture.jpg";
    std::ofstream(path, std::ios::binary) << jpeg;
    auto decoded = ui::Image::fromFile(path);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->pixelWidth(), 100);
    ASSERT_EQ(decoded->pixelHeight(), 60);
    double difference = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const uint8_t* expected = original->baseAddress() + size_t(y) * original->bytesPerRow() + 4 * x;
            const uint8_t* actual = decoded->pixels().data() + (size_t(y) * 100 + x) * 4;
            for (int channel = 0; channel < 3; ++channel) difference += std::abs(expected[channel] - actual[channel]);
        }
    }
    EXPECT_LT(difference / (100 * 60 * 3), 6.0);
}

}  // namespace
