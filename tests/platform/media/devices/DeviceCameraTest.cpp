// A camera driven through the real capture road by a GStreamer source standing in for the
// machine's device: its moving pattern reaches the outputs at the session's pace with its own
// capture times (and it has no torch), a QR code it films is read by the metadata output, and a device that fails
// mid-run raises the session's runtime error, after which a restart films again.
#include <gtest/gtest.h>

#include <qrencode.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/Values.h"
#include "platform/media/CaptureDevice.h"
#include "platform/media/CaptureDeviceInput.h"
#include "platform/media/CaptureMetadataOutput.h"
#include "platform/media/CaptureOutput.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "tests/support/ManualClockTest.h"

namespace {

using media::CaptureSessionNotification::kRuntimeError;

// Timeout in seconds passed to every runUntil wait in this file; a wait that runs out makes
// runUntil return false, which each test then checks.
constexpr double kCameraWait = 20;

// Summary of one delivered frame, built on the delegate's queue and read back as a copy by the
// test thread.
struct Picture {
    // Wall-clock time when the delegate ran, compared with capturedAt to check that stamps come
    // from the device and not from delivery.
    double arrivedAt = 0;
    double capturedAt = 0;
    int blue = 0, green = 0, red = 0;  // average of the sampled pixels
    uint64_t checksum = 0;             // tells two pictures apart
};

// Video delegate that reduces each frame to averages and a checksum, so the test keeps a few
// numbers per frame instead of pixel data.
class Pictures : public media::CaptureOutputDelegate {
public:
    void didOutputSampleBuffer(media::CaptureOutput*, const std::shared_ptr<media::SampleBuffer>& sample,
                               const std::shared_ptr<media::CaptureConnection>&) override {
        // Reads every 8th pixel in both directions of plane 0 at 4 bytes per pixel; at 640 x 480
        // that is 80 x 60 = 4800 samples per frame.
        const auto& image = *sample->imageBuffer();
        Picture picture{base::Clock::now(), sample->presentationTime().seconds()};
        int64_t sums[3] = {};
        int count = 0;
        for (int y = 0; y < image.height(); y += 8) {
            const uint8_t* row = image.baseAddressOfPlane(0) + size_t(y) * image.bytesPerRow();
            for (int x = 0; x < image.width(); x += 8, ++count) {
                for (int channel = 0; channel < 3; ++channel) sums[channel] += row[4 * x + channel];
                // Rolling hash over the sampled bytes in row order; the multiply wraps at 64 bits,
                // which is defined for an unsigned type, so a moved ball changes the result.
                picture.checksum = picture.checksum * 131 + row[4 * x] + row[4 * x + 1] * 7 + row[4 * x + 2] * 13;
            }
        }
        // Integer averages of the samples, for example 4800 samples summing to 960000 give 200.
        picture.blue = int(sums[0] / count), picture.green = int(sums[1] / count), picture.red = int(sums[2] / count);
        // Only the append is locked; the pixel work above runs without the lock.
        std::lock_guard lock(mutex_);
        pictures_.push_back(picture);
    }

    // Returns a copy so the test can iterate while frames keep arriving.
    std::vector<Picture> taken() {
        std::lock_guard lock(mutex_);
        return pictures_;
    }

    size_t count() {
        std::lock_guard lock(mutex_);
        return pictures_.size();
    }

private:
    std::mutex mutex_;
    std::vector<Picture> pictures_;
};

class Codes : public media::CaptureMetadataOutputObjectsDelegate {
public:
    // Appends each object's string in delivery order, so read().front() is the first code decoded.
    void didOutputMetadataObjects(media::CaptureMetadataOutput*,
                                  const std::vector<media::MetadataMachineReadableCodeObject>& objects) override {
        std::lock_guard lock(mutex_);
        for (const auto& object : objects) read_.push_back(object.stringValue);
    }

    std::vector<std::string> read() {
        std::lock_guard lock(mutex_);
        return read_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> read_;
};

class DeviceCameraTest : public RealClockTest {
protected:
    void TearDown() override {
        // session_ is null when a test failed before calling film.
        if (session_) session_->stopRunning();
        // Drops the runtime-error block, which captures this, before the fixture goes away.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        RealClockTest::TearDown();
    }

    // A session filming the source at 640 x 480, its pictures to `pictures_`.
    void film(const std::string& sourcePipeline) {
        media::CaptureDeviceInfo info{"stand-in", media::CaptureDevicePosition::back, {media::CapturePreset::vga640x480}};
        info.sourcePipeline = sourcePipeline;
        camera_ = std::make_shared<media::CaptureDevice>(info, media::MediaType::video);
        session_ = media::CaptureSession::create();
        session_->setSessionPreset(media::CapturePreset::vga640x480);
        session_->addInput(media::CaptureDeviceInput::create(camera_));
        auto output = media::CaptureVideoDataOutput::create();
        output->setSampleBufferDelegate(pictures_, base::SerialQueue::create("test.device-camera"));
        session_->addOutput(output);
        // Registered before startRunning so that an error posted while the session starts is still
        // recorded.
        base::NotificationCenter::defaultCenter().addObserver(this, kRuntimeError, session_.get(), nullptr,
                                                              [this](const base::Notification& notification) {
                                                                  std::lock_guard lock(mutex_);
                                                                  errors_.push_back(notification.userInfo);
                                                              });
        session_->startRunning();
    }

    std::vector<nlohmann::json> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
    std::shared_ptr<media::CaptureDevice> camera_;
    std::shared_ptr<media::CaptureSession> session_;
    std::mutex mutex_;
    std::vector<nlohmann::json> errors_;
};

TEST_F(DeviceCameraTest, TheDevicesMovingPatternKeepsComingWithItsOwnCaptureTimes) {
    // A white ball moving over blue.
    film("videotestsrc is-live=true pattern=ball background-color=0xff0000ff ! video/x-raw,framerate=30/1");
    // A machine's camera takes the road of a camera without a torch, even as the back camera.
    EXPECT_FALSE(camera_->hasTorch());
    EXPECT_FALSE(camera_->setTorchMode(media::CaptureTorchMode::on));
    // Waits for the first frame so that pipeline start-up is not counted in the per-second rates
    // below.
    ASSERT_TRUE(loop().runUntil([&] { return pictures_->count() > 0; }, kCameraWait));
    const double from = base::Clock::now();
    // The predicate is never true, so the loop runs for the full 5 seconds.
    loop().runUntil([] { return false; }, 5);
    const auto pictures = pictures_->taken();

    int perSecond[5] = {};
    for (const auto& picture : pictures) {
        // Buckets by whole seconds after from: a frame arriving 2.7 s later counts in second 2,
        // while frames before from or 5 s or more after it are dropped.
        const int second = int(picture.arrivedAt - from);
        if (picture.arrivedAt >= from && second < 5) ++perSecond[second];
    }
    // At least 5 frames in each second, well under the source's 30 per second, leaving room for a
    // loaded machine.
    for (int second = 0; second < 5; ++second) EXPECT_GE(perSecond[second], 5) << "second " << second;
    // Capture times must rise strictly and lie no later than arrival and less than 0.5 s before
    // it.
    for (size_t i = 1; i < pictures.size(); ++i) {
        EXPECT_GT(pictures[i].capturedAt, pictures[i - 1].capturedAt);
        // Stamped when the device took it: before it arrived, and not long before.
        EXPECT_LE(pictures[i].capturedAt, pictures[i].arrivedAt);
        EXPECT_GT(pictures[i].capturedAt, pictures[i].arrivedAt - 0.5);
    }
    const auto& last = pictures.back();
    EXPECT_GT(last.blue, 2 * last.red) << last.blue << "," << last.green << "," << last.red;
    EXPECT_GT(last.blue, 2 * last.green);
    // Compares the middle frame with the last one; equal checksums would mean the picture stood
    // still.
    EXPECT_NE(pictures[pictures.size() / 2].checksum, last.checksum) << "the ball does not move";
    EXPECT_TRUE(errors().empty());
}

TEST_F(DeviceCameraTest, AQrCodeTheDeviceFilmsIsReadByTheScanner) {
    const std::string text = "https://zorvik.localhost/c/?x=AB12CD34";
    // Version 0 lets libqrencode pick the smallest symbol that fits the text, at error-correction
    // level M.
    QRcode* code = QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
    ASSERT_NE(code, nullptr);
    // The code at 4 pixels a module, on a white 320 x 240 page.
    constexpr int kWidth = 320, kHeight = 240, kModule = 4;
    // One byte per pixel, all white, matching the gray8 format the pipeline below parses.
    std::vector<uint8_t> page(kWidth * kHeight, 255);
    for (int y = 0; y < code->width * kModule; ++y) {
        for (int x = 0; x < code->width * kModule; ++x) {
            // Bit 0 of each module byte marks a dark module; pixel (9, 5) reads module (2, 1). The
            // code is drawn 40 rows down and 80 columns in.
            if (code->data[(y / kModule) * code->width + x / kModule] & 1) page[(y + 40) * kWidth + x + 80] = 0;
        }
    }
    QRcode_free(code);
    const std::string path = base::Paths::temporary() + "/qr-page.gray";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));

    auto codes = std::make_shared<Codes>();
    auto scanner = media::CaptureMetadataOutput::create();
    // rawvideoparse turns the raw file into one frame, and imagefreeze repeats it as a live stream
    // at 15 frames per second.
    film("filesrc location=" + path + " ! rawvideoparse use-sink-caps=false format=gray8 width=320 height=240 " +
         "framerate=1/1 ! imagefreeze is-live=true ! video/x-raw,framerate=15/1");
    // The scanner joins a session that is already running, with its delegate and QR type set after
    // that.
    session_->addOutput(scanner);
    scanner->setMetadataObjectsDelegate(codes, base::SerialQueue::create("test.device-scanner"));
    scanner->setMetadataObjectTypes({media::kMetadataObjectTypeQRCode});
    EXPECT_TRUE(loop().runUntil([&] { return !codes->read().empty(); }, kCameraWait));
    // Repeats the wait's check as an ASSERT so front() is never called on an empty list.
    ASSERT_FALSE(codes->read().empty());
    EXPECT_EQ(codes->read().front(), text);
}

TEST_F(DeviceCameraTest, ADeviceThatFailsMidRunRaisesTheRuntimeErrorAndARestartFilmsAgain) {
    // Half a second of pictures, then the device is gone.
    film("videotestsrc is-live=true num-buffers=15 ! video/x-raw,framerate=30/1");
    ASSERT_TRUE(loop().runUntil([&] { return !errors().empty(); }, kCameraWait));
    const auto error = errors().front();
    // A missing code key yields a null json, which fails the comparison instead of throwing.
    EXPECT_EQ(base::values::integerValue(error.value(media::CaptureSessionNotification::kErrorCode, nlohmann::json())),
              media::kDeviceFailedError);
    const auto description = error.value(media::CaptureSessionNotification::kErrorDescription, std::string());
    EXPECT_NE(description.find("stopped giving pictures"), std::string::npos) << description;
    EXPECT_FALSE(session_->isRunning());
    // Frames from the first run, the baseline for what the restart must add.
    const size_t before = pictures_->count();
    EXPECT_GT(before, 0u);

    session_->startRunning();
    // The restart on the same session must bring more than five new frames.
    EXPECT_TRUE(loop().runUntil([&] { return pictures_->count() > before + 5; }, kCameraWait));
}

TEST_F(DeviceCameraTest, ASourceThatCannotFilmRaisesTheRuntimeErrorWithItsReason) {
    // Each source is paired with a fragment that must appear in the error description.
    const std::pair<const char*, const char*> cases[] = {
        {"nosuchcamerasrc", "no element \"nosuchcamerasrc\""},
        // Raw sensor data that no converter of ours reads.
        {"videotestsrc is-live=true ! video/x-bayer,format=bggr,width=640,height=480",
         "gives no picture format that can be converted to 640 x 480"},
    };
    for (const auto& [source, reason] : cases) {
        SCOPED_TRACE(source);
        {
            // Clears earlier cases' errors so that front() belongs to the case being tried.
            std::lock_guard lock(mutex_);
            errors_.clear();
        }
        // film builds a new camera and session for each case, replacing the previous ones.
        film(source);
        ASSERT_TRUE(loop().runUntil([&] { return !errors().empty(); }, kCameraWait));
        const auto description =
            errors().front().value(media::CaptureSessionNotification::kErrorDescription, std::string());
        EXPECT_NE(description.find(reason), std::string::npos) << description;
        // pictures_ is shared by all cases, so zero here means no case has delivered a frame so
        // far.
        EXPECT_EQ(pictures_->count(), 0u);
        // Removes this case's observer before the next film registers one for its new session.
        base::NotificationCenter::defaultCenter().removeObserver(this);
    }
}

}  // namespace
