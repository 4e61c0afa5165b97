// The capture in real time: the session's own pacing thread at the camera's frame rate, pictures
// stamped with their capture time, and a video file as the camera.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/media/FileVideoSource.h"
#include "platform/media/MovieWriter.h"
#include "tests/camera/capture/CaptureTestSupport.h"

namespace {

using media::CaptureDevicePosition;

// Each picture's capture stamp and when it was delivered, both on the media clock.
class StampDelegate : public YMVideoCaptureDelegate {
public:
    struct Seen {
        double stamp;
        double delivered;
    };
    // A missing stamp is stored as -1, which lands before the start time and fails the ordering
    // check.
    void pixelBuffer(VideoCapturing*, const std::shared_ptr<media::PixelBuffer>& picture) override {
        auto stamp = media::SyntheticVideoSource::readCaptureTimeStamp(*picture);
        std::lock_guard lock(mutex);
        seen.push_back({stamp.value_or(-1), base::Clock::now()});
    }
    // Pictures arrive on the session's pacing thread while the test waits on the loop, so the
    // count is read under the same lock as the list.
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    std::mutex mutex;
    std::vector<Seen> seen;
};

class RealTimeCaptureTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        // Switched to the real clock after the base set-up, so the session's pacing thread runs in
        // wall time.
        base::Clock::useReal();
    }
};

TEST_F(RealTimeCaptureTest, PicturesComeAtTheFrameRateStampedWithTheirCaptureTime) {
    source(CaptureDevicePosition::front)->setStampsCaptureTime(true);
    auto stamps = std::make_shared<StampDelegate>();
    makeCapture();
    capture->setDelegate(stamps);
    session()->setPacing(media::CapturePacing::realTime);
    double started = base::Clock::now();
    capture->setRunning(true);
    // Waits up to 10 seconds for 30 pictures; the clock is real, so the wait is in wall time.
    ASSERT_TRUE(loop().runUntil([&] { return stamps->count() >= 30; }, 10));
    capture->setRunning(false);
    // A loaded machine can only make them later: no upper bounds on wall time.
    EXPECT_GT(base::Clock::now() - started, 0.8) << "30 pictures at 30 per second take about a second";
    std::lock_guard lock(stamps->mutex);
    // The first stamp is compared with the start time, so a stamp taken before the session started
    // fails.
    double previous = started;
    for (const auto& seen : stamps->seen) {
        EXPECT_GE(seen.stamp, previous) << "every picture carries a readable stamp of its own capture, in order";
        EXPECT_LE(seen.stamp, seen.delivered);
        previous = seen.stamp;
    }
    // 29 intervals of 1/30 s, scaled by 0.8: at least about 0.77 s between the first stamp and the
    // thirtieth.
    EXPECT_GE(stamps->seen[29].stamp - stamps->seen[0].stamp, 29 / 30.0 * 0.8) << "captured at the frame rate";
}

// A camera held up once (a loaded machine) skips the beats it missed: it never takes two pictures
// at once, which would carry the same capture time into the stream.
class StallingSource : public media::VideoSource {
public:
    explicit StallingSource(std::shared_ptr<media::VideoSource> camera) : camera_(std::move(camera)) {}
    void drawPicture(media::PixelBuffer& picture, const media::PictureRequest& request) override {
        // The fifth picture is held up for 150 ms, about four and a half intervals at 30 per
        // second, so the pacing thread falls behind once.
        if (++drawn_ == 5) std::this_thread::sleep_for(std::chrono::milliseconds(150));
        camera_->drawPicture(picture, request);
    }

private:
    std::shared_ptr<media::VideoSource> camera_;
    int drawn_ = 0;
};

TEST_F(RealTimeCaptureTest, ALateCameraSkipsTheBeatsItMissedInsteadOfTakingTwoAtOnce) {
    const auto front = source(CaptureDevicePosition::front);
    front->setStampsCaptureTime(true);
    camera(CaptureDevicePosition::front)->setVideoSource(std::make_shared<StallingSource>(front));
    auto stamps = std::make_shared<StampDelegate>();
    makeCapture();
    capture->setDelegate(stamps);
    session()->setPacing(media::CapturePacing::realTime);
    capture->setRunning(true);
    const bool taken = loop().runUntil([&] { return stamps->count() >= 12; }, 10);
    capture->setRunning(false);
    // The capture is stopped and the camera's own source put back before the assertion, because a
    // failed ASSERT would return early and skip them.
    camera(CaptureDevicePosition::front)->setVideoSource(front);
    ASSERT_TRUE(taken);
    std::lock_guard lock(stamps->mutex);
    for (size_t picture = 1; picture < stamps->seen.size(); ++picture) {
        // Each gap must exceed half an interval, about 16.7 ms, which two pictures taken together
        // to catch up could not pass.
        EXPECT_GT(stamps->seen[picture].stamp - stamps->seen[picture - 1].stamp, 0.5 / 30) << picture;
    }
}

TEST_F(RealTimeCaptureTest, AVideoFileCanBeTheCamera) {
    std::string path = folder + "/footage.mp4";
    {
        auto writer = media::MovieWriter::create(path, media::FileType::mpeg4);
        media::VideoOutputSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.averageBitRate = 500000;
        auto input = writer->addVideoInput(settings);
        ASSERT_TRUE(writer->startWriting());
        // Time::make(frame, 30) is frame / 30 seconds: ten frames at 30 per second, the first at
        // zero.
        writer->startSessionAtSourceTime(media::Time::make(0, 30));
        media::SyntheticVideoSource front(media::SyntheticVideoSource::Look::front);
        for (int frame = 0; frame < 10; ++frame) {
            auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 320, 240);
            front.drawPicture(*picture, {frame, 0, false});
            // Appending waits for the input to accept more data, turning the loop for up to 20
            // seconds each time.
            ASSERT_TRUE(loop().runUntil([&] { return input->isReadyForMoreMediaData(); }, 20));
            input->appendSampleBuffer(
                media::SampleBuffer::withPixelBuffer(picture, media::Time::make(frame, 30), media::Time::make(1, 30)));
        }
        input->markAsFinished();
        bool done = false;
        // Finishing completes through the callback, so the loop runs until it has fired before the
        // status is read.
        writer->finishWriting([&] { done = true; });
        ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
        ASSERT_EQ(writer->status(), media::WriterStatus::completed);
    }
    // The defaults file is not a video, so opening it fails.
    EXPECT_FALSE(media::FileVideoSource::open(fresh_phone::defaultsFile(folder)));
    auto footage = media::FileVideoSource::open(path);
    ASSERT_TRUE(footage);
    EXPECT_EQ(footage->width(), 320);
    camera(CaptureDevicePosition::back)->setVideoSource(footage);

    startCapture();
    capture->setCaptureDevicePosition(CaptureDevicePosition::back);
    session()->setPacing(media::CapturePacing::realTime);
    // Twelve pictures from a ten-picture file means the source wraps to its start, which the
    // decoded count then confirms.
    ASSERT_TRUE(loop().runUntil([&] { return delegate->count() >= 12; }, 10));
    capture->setRunning(false);
    EXPECT_GE(footage->picturesDecoded(), 12) << "from the start again after the last picture";
    std::lock_guard lock(delegate->mutex);
    // The 320 x 240 file is delivered at the 640 x 480 preset's width, and its pictures keep the
    // front look although the back camera was selected.
    EXPECT_EQ(delegate->frames.back().width, 640) << "scaled to the preset";
    EXPECT_EQ(delegate->frames.back().look, media::SyntheticVideoSource::Look::front) << "the file's picture";
}

}  // namespace
