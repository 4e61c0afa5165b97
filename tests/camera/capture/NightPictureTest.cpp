// The night picture: its exposure correction and measuring rhythm, the tint rendered into the
// frame's own buffer, and the camera's light settings following the night key.
#include <gtest/gtest.h>

#include <cstring>

#include "camera/detect/CaptureKeys.h"
#include "camera/publish/NightPicture.h"
#include "platform/media/VideoSource.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;

// Builds a 64 x 48 BGRA picture with every byte set to one value; rows are filled one at a time
// through bytesPerRow, so any padding past the 64 x 4 visible bytes of a row is never written.
std::shared_ptr<media::PixelBuffer> filled(uint8_t value) {
    auto buffer = media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 48);
    for (int y = 0; y < 48; ++y) std::memset(buffer->baseAddress() + size_t(y) * buffer->bytesPerRow(), value, 64 * 4);
    return buffer;
}

// The correction moves 60% of the way from its old value toward the target each time it measures:
// on black the target is 3.0, so from 1.0 it goes 0.6 x 1 + 0.4 x 3 = 1.8, then 2.28, 2.568 and
// 2.7408, measured at frames 1, 31, 61 and 91 and held in between.
TEST(NightPictureTest, OnBlackTheCorrectionClimbsAtTheFirstFrameAndThenEvery30th) {
    NightPicture night;
    // followState reports true only when the state changes, so the repeated true is refused.
    EXPECT_TRUE(night.followState(true));
    EXPECT_FALSE(night.followState(true));
    std::vector<float> exposures;
    for (int frame = 1; frame <= 91; ++frame) {
        auto black = filled(0);
        night.render(*black);
        exposures.push_back(night.exposure());
    }
    EXPECT_FLOAT_EQ(exposures[0], 1.8f);
    EXPECT_FLOAT_EQ(exposures[29], 1.8f);
    EXPECT_FLOAT_EQ(exposures[30], 2.28f);
    EXPECT_FLOAT_EQ(exposures[59], 2.28f);
    EXPECT_FLOAT_EQ(exposures[60], 2.568f);
    EXPECT_FLOAT_EQ(exposures[90], 2.7408f);

    EXPECT_TRUE(night.followState(false));
    // Switching off and on again resets the correction to 1.0 and measures the next frame at once,
    // as on the first entry.
    EXPECT_TRUE(night.followState(true));
    EXPECT_FLOAT_EQ(night.exposure(), 1.0f) << "starts over";
    auto black = filled(0);
    night.render(*black);
    EXPECT_FLOAT_EQ(night.exposure(), 1.8f) << "and measures the first frame";
}

TEST(NightPictureTest, ABrightPictureLetsTheCorrectionDecayButIsStillTinted) {
    // Black gives 3.0, below (0.45 - 0) x 7 = 3.15, so the target is capped; an average just above
    // 0.45 of full scale gives no correction at all.
    EXPECT_FLOAT_EQ(NightPicture::targetExposure({0, 0, 0, 255}), 3.0f);
    EXPECT_FLOAT_EQ(NightPicture::targetExposure({115, 115, 115, 255}), 0.0f) << "at 0.45 x 255";
    NightPicture night;
    night.followState(true);
    auto white = filled(255);
    // White's target is 0, so the first measurement lowers the correction from 1.0 to 0.6 x 1 +
    // 0.4 x 0 = 0.6, yet the tint still holds red below green.
    night.render(*white);
    EXPECT_FLOAT_EQ(night.exposure(), 0.6f);
    const uint8_t* pixel = white->baseAddress();
    EXPECT_EQ(pixel[1], 255);
    EXPECT_LT(pixel[2], pixel[1]) << "red held back by the tint";

    NightPicture off;
    auto untouched = filled(77);
    // A NightPicture that never followed the night state leaves the buffer's bytes as they are.
    off.render(*untouched);
    EXPECT_EQ(untouched->baseAddress()[0], 77);
}

// Draws a flat grey 90 in the capture's NV12 (luma 93 in BT.601 video range, chroma neutral) and
// remembers the buffers it drew into.
class GreySource : public media::VideoSource {
public:
    // Writes luma 93 into every row of plane 0, then neutral chroma 128 into plane 1, which has
    // half as many rows; its interleaved chroma pairs take width bytes per row. Each buffer drawn
    // into is recorded so a test can check which buffer came out at the other end.
    void drawPicture(media::PixelBuffer& picture, const media::PictureRequest&) override {
        ASSERT_EQ(picture.format(), media::PixelFormat::NV12);
        for (int y = 0; y < picture.height(); ++y) {
            std::memset(picture.baseAddressOfPlane(0) + size_t(y) * picture.bytesPerRowOfPlane(0), 93,
                        size_t(picture.width()));
        }
        for (int y = 0; y < picture.height() / 2; ++y) {
            std::memset(picture.baseAddressOfPlane(1) + size_t(y) * picture.bytesPerRowOfPlane(1), 128,
                        size_t(picture.width()));
        }
        std::lock_guard lock(mutex);
        drawn.push_back(&picture);
    }
    std::mutex mutex;
    std::vector<const media::PixelBuffer*> drawn;
};

class BufferDelegate : public YMVideoCaptureDelegate {
public:
    // Keeps the delivered buffer's address and its centre pixel in blue, green, red order, for
    // comparison with the tinted expectation.
    void pixelBuffer(VideoCapturing*, const std::shared_ptr<media::PixelBuffer>& picture) override {
        std::lock_guard lock(mutex);
        received.push_back(picture.get());
        const auto centre = media::ImageOps::pixelColor(*picture, picture->width() / 2, picture->height() / 2);
        centres.push_back({centre.blue, centre.green, centre.red});
    }
    std::mutex mutex;
    std::vector<const media::PixelBuffer*> received;
    std::vector<std::array<uint8_t, 3>> centres;
};

TEST_F(CaptureTest, NightModeTintsTheFrameInItsOwnBufferBeforeThePublishingSessionSeesIt) {
    auto grey = std::make_shared<GreySource>();
    camera(CaptureDevicePosition::front)->setVideoSource(grey);
    auto buffers = std::make_shared<BufferDelegate>();
    startCapture();
    capture->setDelegate(buffers);
    // The night key is set only after the capture is running, so the night mode is switched on by
    // the setting itself, not by start-up.
    defaults().setBool(true, CaptureKey::kNightModeEnabled);
    frames(1);

    ASSERT_EQ(buffers->received.size(), 1u);
    EXPECT_EQ(buffers->received[0], grey->drawn[0]) << "no copy of the frame";
    // Grey 90 is 0.1022 in linear light, the working space, and the average is read back without
    // a colour space: luma 26.07, target (0.45 - 0.1022) x 7 = 2.434, correction 0.6 x 1 + 0.4 x
    // 2.434 = 1.574 EV. 0.1022 x 2^1.574 = 0.3043, tinted (blue 0.66, green 1, red 0.62) and
    // encoded as sRGB again: blue 123.8, green 149.9, red 120.3 of 255.
    const std::array<int, 3> expected{124, 150, 120};
    for (size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(buffers->centres[0][channel], expected[channel], 1) << "channel " << channel << " (BGR)";
    }

    defaults().setBool(false, CaptureKey::kNightModeEnabled);
    frames(1);
    // With the key cleared, the frame keeps the grey 90 drawn by the source, with every channel
    // equal.
    EXPECT_EQ(buffers->centres[1], (std::array<uint8_t, 3>{90, 90, 90})) << "the next frame is left alone";
}

TEST_F(CaptureTest, NightModeAsksTheCameraForMoreLightAndGivesItBack) {
    auto front = camera(CaptureDevicePosition::front);
    // The camera's maximum bias is set to 1.5 so the test can see the capture's request limited to
    // what the camera offers.
    front->setMaxExposureTargetBiasForTesting(1.5f);
    startCapture();
    defaults().setBool(true, CaptureKey::kNightModeEnabled);
    // Nothing changes until a frame passes, because the capture reads the key on each frame.
    EXPECT_EQ(front->activeVideoMinFrameDuration(), media::Time::make(1, 30)) << "noticed on the next frame";
    frames(1);
    // Night mode halves the frame rate to 15 per second by fixing both the minimum and the maximum
    // frame duration, giving each frame a longer exposure.
    EXPECT_EQ(front->activeVideoMinFrameDuration(), media::Time::make(1, 15));
    EXPECT_EQ(front->activeVideoMaxFrameDuration(), media::Time::make(1, 15));
    EXPECT_TRUE(front->automaticallyEnablesLowLightBoostWhenAvailable());
    EXPECT_FLOAT_EQ(front->exposureTargetBias(), 1.5f) << "the camera's maximum, below 2";

    defaults().setBool(false, CaptureKey::kNightModeEnabled);
    frames(1);
    // Switching off brings back 30 frames per second, turns low-light boost off and sets the bias
    // back to zero.
    EXPECT_EQ(front->activeVideoMinFrameDuration(), media::Time::make(1, 30));
    EXPECT_FALSE(front->automaticallyEnablesLowLightBoostWhenAvailable());
    EXPECT_FLOAT_EQ(front->exposureTargetBias(), 0.0f);
}

}  // namespace
